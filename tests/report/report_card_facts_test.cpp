// memvista-report's typed facts over a tree of real card kinds (tests/report/fixtures/
// registers): the decoded registers in the JSON, the text of --details, the choice of
// cards, --output, and every output that cannot be written.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <map>
#include <sstream>

#include "tests/report/report_run.h"
#include "tests/support/child_process.h"
#include "tests/support/scripted_card_source.h"

namespace {

using report_test::FixturePath;
using report_test::Lines;
using report_test::RunReport;

std::string Registers() {
  return FixturePath("registers");
}

// The cards of a JSON report by name, the document checked against the schema first.
std::map<std::string, QJsonObject> CardsByName(const std::string &json) {
  EXPECT_EQ(report_test::JsonReportFaults(json), "") << json;
  std::map<std::string, QJsonObject> cards;
  for (const QJsonValue &card : QJsonDocument::fromJson(QByteArray::fromStdString(json)).object()["cards"].toArray()) {
    cards[card.toObject()["name"].toString().toStdString()] = card.toObject();
  }
  return cards;
}

// A value as JSON text: "\"SDHC\"", "10", "null", "true".
std::string JsonText(const QJsonValue &value) {
  QJsonArray holder{value};
  std::string text = QJsonDocument(holder).toJson(QJsonDocument::Compact).toStdString();
  return text.substr(1, text.size() - 2);
}

struct FactCase {
  const char *card;
  const char *key;   // of the card; "card.KEY" for one of its "card" object
  const char *json;  // the value as JSON text
};

TEST(ReportCardFacts, JsonGivesEachFixtureCardsDecodedFacts) {
  report_test::ProgramRun run = RunReport({"--json", "--sysroot", Registers()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::map<std::string, QJsonObject> cards = CardsByName(run.out);
  ASSERT_EQ(cards.size(), 8u) << run.out;
  const FactCase cases[] = {
      // A SanDisk SDHC on the mmc bus: the kernel's decoded attributes and the registers.
      {"SANDISK16", "mount_point", "\"/media/pi/SANDISK16\""},
      {"SANDISK16", "device", "\"/dev/mmcblk1p1\""},
      {"SANDISK16", "fs_type", "\"vfat\""},
      {"SANDISK16", "label", "\"SANDISK16\""},
      {"SANDISK16", "uuid", "\"1234-ABCD\""},
      {"SANDISK16", "read_only", "false"},
      {"SANDISK16", "bus", "\"mmc\""},
      {"SANDISK16", "removable", "false"},
      {"SANDISK16", "card.kind", "\"mmc\""},
      {"SANDISK16", "card.manufacturer_id", "3"},
      {"SANDISK16", "card.oem", "\"SD\""},
      {"SANDISK16", "card.product", "\"SL16G\""},
      {"SANDISK16", "card.revision", "\"8.0\""},
      {"SANDISK16", "card.serial", "305441741"},
      {"SANDISK16", "card.manufactured", "\"2019-06\""},
      {"SANDISK16", "card.csd_version", "2"},
      {"SANDISK16", "card.capacity_class", "\"SDHC\""},
      {"SANDISK16", "card.csd_capacity_bytes", "15633219584"},
      {"SANDISK16", "card.sd_spec_version", "\"3.0X\""},
      {"SANDISK16", "card.speed_class", "10"},
      {"SANDISK16", "card.uhs_speed_grade", "1"},
      {"SANDISK16", "card.app_performance_class", "1"},
      {"SANDISK16", "card.allocation_unit_bytes", "4194304"},
      {"SANDISK16", "card.life_time_a", "null"},
      // A Samsung SDXC below a folder with a blank, its label from udev's encoded value.
      {"EVO 64", "mount_point", "\"/media/pi/EVO 64\""},
      {"EVO 64", "label", "\"EVO 64\""},
      {"EVO 64", "card.capacity_class", "\"SDXC\""},
      {"EVO 64", "card.sd_spec_version", "\"6.XX\""},
      {"EVO 64", "card.uhs_speed_grade", "3"},
      {"EVO 64", "card.video_speed_class", "30"},
      {"EVO 64", "card.app_performance_class", "2"},
      // A 2 GB SDSC mounted read-only.
      {"OLD2G", "read_only", "true"},
      {"OLD2G", "card.capacity_class", "\"SDSC\""},
      {"OLD2G", "card.csd_capacity_bytes", "2147483648"},
      {"OLD2G", "card.sd_spec_version", "\"1.10\""},
      {"OLD2G", "card.speed_class", "4"},
      {"OLD2G", "label", "null"},
      // An eMMC outside the media folders, on the mmc bus, with its life time.
      {"emmc", "card.type", "\"MMC\""},
      {"emmc", "card.oem", "null"},
      {"emmc", "card.oem_id", "1"},
      {"emmc", "card.manufactured", "\"2020-04\""},
      {"emmc", "card.ext_csd_revision", "8"},
      {"emmc", "card.life_time_a", "\"0-10 %\""},
      {"emmc", "card.life_time_b", "\"10-20 %\""},
      {"emmc", "card.pre_eol", "\"normal\""},
      {"emmc", "card.capacity_class", "null"},
      {"emmc", "uuid", "\"3f5c2a9e-6d1b-4e0a-9b7c-2d8e1f4a6b3c\""},
      // Registers cut short: what the kernel decoded stays, the rest is null.
      {"CUT", "card.manufacturer_id", "65"},
      {"CUT", "card.serial", "12648430"},
      {"CUT", "card.product", "null"},
      {"CUT", "card.manufactured", "null"},
      {"CUT", "card.capacity_class", "null"},
      {"CUT", "card.sd_spec_version", "null"},
      {"CUT", "card.speed_class", "null"},
      // Registers and attributes that are not hex: null, never a guess.
      {"NOHEX", "card.manufacturer_id", "null"},
      {"NOHEX", "card.serial", "null"},
      {"NOHEX", "card.manufactured", "null"},
      {"NOHEX", "card.capacity_class", "null"},
      {"NOHEX", "card.speed_class", "null"},
      // A USB card reader: its own identity, and the word that a card's cannot be read.
      {"READER", "bus", "\"usb\""},
      {"READER", "card.kind", "\"usb\""},
      {"READER", "card.vendor_id", "3034"},
      {"READER", "card.product_id", "344"},
      {"READER", "card.vendor", "\"Generic\""},
      {"READER", "card.product", "\"USB2.0-CRW\""},
      {"READER", "card.mass_storage", "true"},
      {"READER", "card.card_reader", "true"},
      {"READER", "card.note",
       "\"a card's own identity cannot be read through a USB card reader: these are the reader's\""},
      // A USB stick: no reader, no note.
      {"STICK", "card.vendor_id", "1921"},
      {"STICK", "card.product", "\"Cruzer Blade\""},
      {"STICK", "card.card_reader", "false"},
      {"STICK", "card.note", "null"},
      {"STICK", "removable", "false"},
  };
  for (const FactCase &c : cases) {
    ASSERT_TRUE(cards.count(c.card)) << c.card;
    QJsonObject card = cards[c.card];
    std::string key = c.key;
    QJsonValue value = key.starts_with("card.") ? card["card"].toObject()[QString::fromStdString(key.substr(5))]
                                                : card[QString::fromStdString(key)];
    EXPECT_EQ(JsonText(value), c.json) << c.card << " " << c.key;
  }
  for (const auto &[name, card] : cards) {
    EXPECT_TRUE(card["capacity_bytes"].isDouble()) << name;
    EXPECT_TRUE(card["free_bytes"].isDouble()) << name;
  }
}

TEST(ReportCardFacts, DetailsFollowTheSixLinesInTheirStyleAndTheTextStaysWithoutThem) {
  report_test::ProgramRun plain = RunReport({"--sysroot", Registers()});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_EQ(Lines(plain.out).size(), 8u * 7 - 1) << "six lines a card and a blank line between";

  report_test::ProgramRun details = RunReport({"--details", "--sysroot", Registers(), "READER", "emmc"});
  ASSERT_EQ(details.exitCode, 0) << details.err;
  std::vector<std::string> lines = Lines(details.out);
  ASSERT_GT(lines.size(), 12u) << details.out;
  EXPECT_TRUE(lines[0].starts_with("Drive:")) << details.out;
  EXPECT_TRUE(lines[5].starts_with("Card identifier:")) << details.out;
  std::size_t column = lines[0].find("emmc");
  for (const char *line : {"Mount point:     /mnt/emmc", "Device:          /dev/mmcblk4p1",
                           "Life time A:     0-10 % used", "Pre-EOL:         normal", "Card reader:     yes",
                           "Card identity:   a card's own identity cannot be read through a USB card reader"}) {
    bool found = false;
    for (const std::string &shown : lines) found = found || shown.starts_with(line);
    EXPECT_TRUE(found) << line << " missing from:\n" << details.out;
    EXPECT_EQ(std::string(line).find_first_not_of(' ', std::string(line).find(':') + 1), column) << line;
  }
  // What the kernel does not give stands as the window shows an empty field: the label alone.
  EXPECT_NE(details.out.find("\nCapacity class:\n"), std::string::npos) << details.out;
}

TEST(ReportCardFacts, CardsAreChosenByNameMountPointOrDevice) {
  struct Case {
    std::vector<std::string> chosen;
    std::vector<std::string> names;  // reported, in the list's order
    int exitCode;
    std::size_t errLines;
  } const cases[] = {
      {{"STICK"}, {"STICK"}, 0, 0},
      {{"/media/pi/EVO 64/"}, {"EVO 64"}, 0, 0},
      {{"/dev/mmcblk4p1", "SANDISK16"}, {"emmc", "SANDISK16"}, 0, 0},
      {{"STICK", "/media/pi/STICK", "/dev/sdb1"}, {"STICK"}, 0, 0},
      {{"stick"}, {}, 3, 1},  // names are told apart by case
      {{"GONE", "READER", "/dev/sdz9"}, {"READER"}, 3, 2},
      {{"/media/pi"}, {}, 3, 1},
  };
  for (const Case &c : cases) {
    std::string shown = ::testing::PrintToString(c.chosen);
    std::vector<std::string> arguments = {"--json", "--sysroot", Registers()};
    arguments.insert(arguments.end(), c.chosen.begin(), c.chosen.end());
    report_test::ProgramRun run = RunReport(arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << shown << ": " << run.err;
    std::vector<std::string> names;
    for (const QJsonValue &card :
         QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object()["cards"].toArray())
      names.push_back(card.toObject()["name"].toString().toStdString());
    EXPECT_EQ(names, c.names) << shown;
    EXPECT_EQ(report_test::JsonReportFaults(run.out), "") << shown;
    std::vector<std::string> errors = Lines(run.err);
    EXPECT_EQ(errors.size(), c.errLines) << shown << ": " << run.err;
    for (const std::string &error : errors) EXPECT_TRUE(error.starts_with("memvista-report: no card is named '"));
  }

  // A name that matches nothing is said as harmless text; the text report prints no
  // placeholder for a choice that found nothing.
  report_test::ProgramRun hostile = RunReport({"--sysroot", Registers(), "ev\x1b[2Jil\u202E"});
  EXPECT_EQ(hostile.exitCode, 3);
  EXPECT_EQ(hostile.out, "");
  EXPECT_EQ(hostile.err,
            "memvista-report: no card is named 'ev\\x1B[2Jil\\u202E' (as its name, mount point or device)\n");
}

TEST(ReportCardFacts, OutputFileIsWrittenWholeOrNotAtAll) {
  test_support::TempFolder folder;
  std::string file = (folder.path() / "cards.prom").string();
  report_test::ProgramRun toFile = RunReport({"--prometheus", "--output", file, "--sysroot", Registers()});
  ASSERT_EQ(toFile.exitCode, 0) << toFile.err;
  EXPECT_EQ(toFile.out, "");
  std::string written = report_test::ReadWhole(file);
  EXPECT_NE(written.find("memvista_card_info{name=\"SANDISK16\""), std::string::npos) << written;
  EXPECT_EQ((std::filesystem::status(file).permissions() & std::filesystem::perms::others_read),
            std::filesystem::perms::others_read)
      << "the node exporter reads the file as its own user";

  // A second run replaces the file; nothing else is left in the folder.
  report_test::ProgramRun again = RunReport({"--json", "--output=" + file, "--sysroot", Registers(), "STICK"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(report_test::JsonReportFaults(report_test::ReadWhole(file)), "");
  std::vector<std::string> left;
  for (const auto &entry : std::filesystem::directory_iterator(folder.path())) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"cards.prom"});

  // A folder that is not there, and a file name that is a folder: exit 1 and one line.
  for (std::string bad : {(folder.path() / "missing/cards.prom").string(), folder.path().string() + "/"}) {
    report_test::ProgramRun run = RunReport({"--output", bad, "--sysroot", Registers()});
    EXPECT_EQ(run.exitCode, 1) << bad;
    EXPECT_EQ(run.out, "") << bad;
    EXPECT_EQ(Lines(run.err).size(), 1u) << bad << ": " << run.err;
    EXPECT_TRUE(run.err.starts_with("memvista-report: cannot ")) << run.err;
  }
  left.clear();
  for (const auto &entry : std::filesystem::directory_iterator(folder.path())) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"cards.prom"});
}

TEST(ReportCardFacts, EveryOutputThatCannotBeWrittenIsExitOneAndOneLine) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const std::vector<std::vector<std::string>> cases = {
      {"--help"},
      {"--version"},
      {"--sysroot", Registers()},
      {"--json", "--sysroot", Registers()},
      {"--prometheus", "--sysroot", Registers()},
      {"--details", "--sysroot", Registers()},
      {"--explain", "--sysroot", Registers()},
  };
  for (const std::vector<std::string> &arguments : cases) {
    test_support::TempFolder folder;
    std::vector<std::string> argv = {MEMVISTA_REPORT_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::string errPath = (folder.path() / "err").string();
    test_support::ChildProcess child(argv, {.in = "/dev/null", .out = "/dev/full", .err = errPath});
    ASSERT_TRUE(child.Started());
    int status = child.Wait();
    std::string shown = ::testing::PrintToString(arguments);
    ASSERT_TRUE(WIFEXITED(status)) << shown;
    EXPECT_EQ(WEXITSTATUS(status), 1) << shown;
    std::string err = report_test::ReadWhole(errPath);
    EXPECT_EQ(Lines(err).size(), 1u) << shown << ": " << err;
    EXPECT_TRUE(err.starts_with("memvista-report: cannot write ")) << shown << ": " << err;
  }
}

// Card names come from mount points, which may hold text that a terminal acts on.
TEST(ReportCardFacts, FormatControlsInANameAreShownEscaped) {
  test_support::TempFolder root;
  root.File("media/photos\u202Egpj.exe/a");
  root.File("media/zero\u200Bwidth\u2066/a");
  root.File("proc/self/mountinfo",
            "22 1 0:21 / / rw - tmpfs rootfs rw\n"
            "40 22 8:97 / /media/photos\u202Egpj.exe rw - vfat /dev/sdx1 rw\n"
            "41 22 8:113 / /media/zero\u200Bwidth\u2066 rw - vfat /dev/sdy1 rw\n");
  report_test::ProgramRun text = RunReport({"--details", "--sysroot", root.path().string()});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_NE(text.out.find("Drive:           photos\\u202Egpj.exe\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Mount point:     /media/zero\\u200Bwidth\\u2066\n"), std::string::npos) << text.out;
  for (const char *raw : {"\u202E", "\u200B", "\u2066"}) EXPECT_EQ(text.out.find(raw), std::string::npos) << raw;

  report_test::ProgramRun json = RunReport({"--json", "--sysroot", root.path().string()});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  std::map<std::string, QJsonObject> cards = CardsByName(json.out);
  EXPECT_EQ(cards.count("photos\u202Egpj.exe"), 1u) << "JSON keeps the name as it is: " << json.out;
}

// The check every JSON output of the suite passes through refuses what a strict reader
// or the schema refuses.
TEST(ReportCardFacts, TheJsonCheckRefusesWhatAStrictReaderRefuses) {
  report_test::ProgramRun run = RunReport({"--json", "--sysroot", Registers(), "STICK"});
  ASSERT_EQ(report_test::JsonReportFaults(run.out), "") << run.out;
  auto replaced = [&run](const std::string &from, const std::string &to) {
    std::string changed = run.out;
    std::size_t at = changed.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? changed : changed.replace(at, from.size(), to);
  };
  const struct {
    const char *what;
    std::string json;
  } cases[] = {
      {"a lone surrogate", replaced("\"name\": \"STICK\"", "\"name\": \"ST\\uDCFFICK\"")},
      {"bytes that are not UTF-8", replaced("\"name\": \"STICK\"", "\"name\": \"ST\xff\"")},
      {"a key twice", replaced("\"name\": \"STICK\"", "\"name\": \"STICK\", \"name\": \"X\"")},
      {"a key missing", replaced("\"uuid\": \"5A3B-1C2D\", ", "")},
      {"an absent value as \"\"", replaced("\"label_bytes\": null", "\"label_bytes\": \"\"")},
      {"a number as a string", replaced("\"vendor_id\": 1921", "\"vendor_id\": \"0781\"")},
      {"another version", replaced("\"schema_version\": 1", "\"schema_version\": 2")},
  };
  for (const auto &c : cases) EXPECT_NE(report_test::JsonReportFaults(c.json), "") << c.what;
}

}  // namespace
