// memvista-report as a user runs it, over fixture trees of whole systems (--sysroot).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "platform/base/wide_text.h"
#include "tests/report/report_run.h"
#include "tests/support/scripted_card_source.h"

namespace {

using report_test::FixturePath;
using report_test::Lines;
using report_test::ReportCard;
using report_test::RunReport;

TEST(ReportOnFixtures, JsonGivesEachCardsFiveFactsInTheListsOrder) {
  std::string root = FixturePath("sd_and_usb");
  // Free space on the tree's file system can move while the program runs, up and back down
  // again where other programs write to the disk: a run whose free space is not between
  // the readings before and after it is made again, a few times.
  report_test::CapacityTexts before;
  report_test::CapacityTexts after;
  report_test::ProgramRun run;
  std::optional<std::vector<ReportCard>> cards;
  for (int attempt = 0; attempt < 3; ++attempt) {
    before = report_test::StatvfsTexts(root + "/media/SD_CARD");
    run = RunReport({"--json", "--sysroot", root});
    after = report_test::StatvfsTexts(root + "/media/SD_CARD");
    cards = report_test::ParseJsonReport(run.out);
    if (run.exitCode != 0 || !cards) break;
    if (std::all_of(cards->begin(), cards->end(),
                    [&](ReportCard &card) { return report_test::FreeTextBetween(card["free"], before, after); })) {
      break;
    }
  }
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ASSERT_TRUE(cards.has_value()) << run.out;
  ASSERT_EQ(cards->size(), 2u) << run.out;

  for (ReportCard &card : *cards) {
    EXPECT_EQ(card["capacity"], before.capacity);
    EXPECT_TRUE(report_test::FreeTextBetween(card["free"], before, after))
        << card["free"] << " not between " << before.free << " and " << after.free;
    card.erase("capacity");
    card.erase("free");
  }
  // The SD card's CID: manufacturer ID 0x03 by name, serial 0x0012abcd in decimal. The USB
  // stick: its device's vendor and serial texts. Serials from the udev database.
  ReportCard sd = {{"name", "SD_CARD"}, {"serial", "1234-ABCD"}, {"manufacturer", "3-SanDisk"}, {"card_id", "1223629"}};
  ReportCard usb = {
      {"name", "STICK"}, {"serial", "5A3B-1C2D"}, {"manufacturer", "SanDisk"}, {"card_id", "4C530001230528116263"}};
  EXPECT_EQ((*cards)[0], sd);
  EXPECT_EQ((*cards)[1], usb);
}

struct LanguageCase {
  const char *locale;
  std::vector<std::string> labels;  // the list's, then the five fields'
};

TEST(ReportOnFixtures, TextShowsTheFieldsUnderTheDialogsLabels) {
  const LanguageCase cases[] = {
      {"C", {"Drive:", "Memory:", "Free:", "Serial number:", "Manufacturer:", "Card identifier:"}},
      {"de_AT.UTF-8", {"Laufwerk:", "Speicher:", "Frei:", "Seriennummer:", "Hersteller:", "Kartennummer:"}},
  };
  for (const LanguageCase &c : cases) {
    report_test::ProgramRun run = RunReport({"--sysroot", FixturePath("sd_and_usb")}, {{"LC_ALL", c.locale}});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 13u) << run.out;  // two cards of six lines and a blank line
    EXPECT_EQ(lines[6], "");
    std::vector<std::string> sdValues = {"SD_CARD", "", "", "1234-ABCD", "3-SanDisk", "1223629"};
    for (std::size_t i = 0; i < 6; ++i) {
      for (std::size_t card : {0u, 7u}) {
        const std::string &line = lines[card + i];
        ASSERT_TRUE(line.starts_with(c.labels[i])) << c.locale << ": " << line;
      }
      if (sdValues[i].empty()) continue;  // the figures depend on the tree's file system
      std::string value = lines[i].substr(c.labels[i].size());
      EXPECT_EQ(value.substr(value.find_first_not_of(' ')), sdValues[i]) << c.locale << ": " << lines[i];
    }
    // Values stand in one column.
    EXPECT_EQ(lines[0].find("SD_CARD"), lines[3].find("1234-ABCD")) << run.out;
  }
}

TEST(ReportOnFixtures, NoCardGivesAnEmptyListOrOneLine) {
  std::string root = FixturePath("no_card");
  report_test::ProgramRun json = RunReport({"--json", "--sysroot", root});
  EXPECT_EQ(json.exitCode, 0) << json.err;
  EXPECT_EQ(json.out, "{\"schema_version\": 1, \"cards\": []}\n");
  EXPECT_EQ(report_test::JsonReportFaults(json.out), "");

  report_test::ProgramRun english = RunReport({"--sysroot", root});
  EXPECT_EQ(english.exitCode, 0) << english.err;
  EXPECT_EQ(english.out, "Drive: None\n");

  report_test::ProgramRun german = RunReport({"--sysroot", root}, {{"LC_ALL", "de_DE.UTF-8"}});
  EXPECT_EQ(german.out, "Laufwerk: Kein\n");
}

// A system tree whose mount table holds one card below /media for each name, each card
// with a file, and no device behind them.
std::string TreeOfCards(const test_support::TempFolder &temp, const std::vector<std::string> &names) {
  std::string table = "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n";
  for (std::size_t i = 0; i < names.size(); ++i) {
    table += std::to_string(40 + i) + " 22 0:" + std::to_string(60 + i) + " / /media/" + names[i] +
             " rw,relatime - ext4 /dev/card" + std::to_string(i) + " rw\n";
    temp.File("tree/media/" + names[i] + "/photo.jpg");
  }
  temp.File("tree/proc/self/mountinfo", table);
  return (temp.path() / "tree").string();
}

// The placeholder is told by the count of cards, never by an entry's text: a card
// mounted at a folder named like the placeholder is a card.
TEST(ReportOnFixtures, ACardNamedLikeThePlaceholderIsReported) {
  struct Case {
    const char *locale;
    const char *name;
    const char *drive;
  } const cases[] = {{"C.UTF-8", "None", "Drive:"}, {"de_DE.UTF-8", "Kein", "Laufwerk:"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempFolder temp;
    std::string root = TreeOfCards(temp, {c.name});
    report_test::ProgramRun json = RunReport({"--json", "--sysroot", root}, {{"LC_ALL", c.locale}});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    std::optional<std::vector<ReportCard>> cards = report_test::ParseJsonReport(json.out);
    ASSERT_TRUE(cards.has_value()) << json.out;
    ASSERT_EQ(cards->size(), 1u) << json.out;
    EXPECT_EQ((*cards)[0].at("name"), c.name);
    EXPECT_NE((*cards)[0].at("capacity"), "") << "the card's details are shown";

    report_test::ProgramRun text = RunReport({"--sysroot", root}, {{"LC_ALL", c.locale}});
    std::vector<std::string> lines = Lines(text.out);
    ASSERT_GE(lines.size(), 6u) << text.out;
    EXPECT_EQ(lines[0].substr(0, std::string(c.drive).size()), c.drive);
    EXPECT_EQ(lines[1].back(), 'B') << "a capacity follows: " << text.out;
  }
}

// The dialog keeps its list's count in a byte, which wraps at 256; the report lists every
// card the enumeration gives, in the list's order.
TEST(ReportOnFixtures, EveryCardIsReportedPastTheDialogsByteCount) {
  for (std::size_t count : {255u, 256u, 300u}) {
    SCOPED_TRACE(count);
    test_support::TempFolder temp;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
      std::string number = std::to_string(i);
      names.push_back("card" + std::string(3 - number.size(), '0') + number);
    }
    std::string root = TreeOfCards(temp, names);
    report_test::ProgramRun run = RunReport({"--json", "--sysroot", root});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::optional<std::vector<ReportCard>> cards = report_test::ParseJsonReport(run.out);
    ASSERT_TRUE(cards.has_value()) << run.out;
    ASSERT_EQ(cards->size(), count);
    for (std::size_t i = 0; i < count; ++i) {
      ASSERT_EQ((*cards)[i].at("name"), names[i]);
      ASSERT_NE((*cards)[i].at("capacity"), "") << names[i];
    }
  }
}

// Card names come from mount points, which may hold any byte but "/" and NUL.
// libmount is loaded only for a mount table line in another form than the kernel's, and
// libblkid only for a device without a udev record: the dynamic loader's own record of
// what it loads (LD_DEBUG=libs) names each only then, and the cards are the same either
// way.
TEST(ReportOnFixtures, LibmountAndLibblkidAreLoadedOnlyWhereARunNeedsThem) {
  auto cardsOf = [](const report_test::ProgramRun &run) {
    std::vector<ReportCard> cards = report_test::ParseJsonReport(run.out).value_or(std::vector<ReportCard>());
    for (ReportCard &card : cards) {
      card.erase("capacity");
      card.erase("free");
    }
    return cards;
  };
  report_test::ProgramRun kernel =
      RunReport({"--json", "--sysroot", FixturePath("sd_and_usb")}, {{"LD_DEBUG", "libs"}});
  ASSERT_EQ(kernel.exitCode, 0) << kernel.err;
  EXPECT_NE(kernel.err.find("libc.so.6"), std::string::npos) << "the loader's record is not on standard error";
  EXPECT_EQ(kernel.err.find("libmount.so.1"), std::string::npos) << kernel.err;
  EXPECT_EQ(kernel.err.find("libblkid.so.1"), std::string::npos) << "udev knows both cards: " << kernel.err;
  ASSERT_EQ(cardsOf(kernel).size(), 2u) << kernel.out;

  // The same system, the stick's line with two spaces where the kernel writes one.
  test_support::TempFolder root;
  std::filesystem::copy(FixturePath("sd_and_usb"), root.path(),
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
  std::string table = report_test::ReadWhole(root.path() / "proc/self/mountinfo");
  std::size_t stick = table.find(" /media/user/STICK ");
  ASSERT_NE(stick, std::string::npos);
  table.insert(stick, " ");
  std::filesystem::remove(root.path() / "proc/self/mountinfo");
  root.File("proc/self/mountinfo", table);
  report_test::ProgramRun other = RunReport({"--json", "--sysroot", root.path().string()}, {{"LD_DEBUG", "libs"}});
  ASSERT_EQ(other.exitCode, 0) << other.err;
  EXPECT_NE(other.err.find("libmount.so.1"), std::string::npos) << other.err;
  EXPECT_EQ(cardsOf(other), cardsOf(kernel)) << other.out;

  // A card whose device udev does not know: its file system's image is probed.
  report_test::ProgramRun probed =
      RunReport({"--json", "--sysroot", FixturePath("../../linux/fixtures/fat_image")}, {{"LD_DEBUG", "libs"}});
  ASSERT_EQ(probed.exitCode, 0) << probed.err;
  EXPECT_NE(probed.err.find("libblkid.so.1"), std::string::npos) << probed.err;
  EXPECT_NE(probed.out.find("\"serial\": \"CAFE-1234\""), std::string::npos) << probed.out;
}

TEST(ReportOnFixtures, NamesThatAreNotPlainTextStayValidJsonAndHarmlessText) {
  test_support::TempFolder root;
  root.File(
      "media/bad\xff"
      "name/a");
  root.File("media/esc\x1b[31m/a");
  root.File("media/tab\there/a");
  // The mount table writes a tab as \011.
  root.File("proc/self/mountinfo",
            "22 1 0:21 / / rw - tmpfs rootfs rw\n"
            "40 22 8:97 / /media/bad\xff"
            "name rw - vfat /dev/sdx1 rw\n"
            "41 22 8:113 / /media/esc\x1b[31m rw - vfat /dev/sdy1 rw\n"
            "42 22 8:129 / /media/tab\\011here rw - vfat /dev/sdz1 rw\n");

  report_test::ProgramRun json = RunReport({"--json", "--sysroot", root.path().string()});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  std::optional<std::vector<ReportCard>> cards = report_test::ParseJsonReport(json.out);
  ASSERT_TRUE(cards.has_value()) << json.out;
  // Strict JSON has no form for a byte that is not UTF-8: the name shows U+FFFD, and its
  // exact bytes stand beside it.
  EXPECT_NE(json.out.find("\"name\": \"bad\xef\xbf\xbdname\", \"name_bytes\": \"626164ff6e616d65\""), std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"mount_point_bytes\": \"2f6d656469612f626164ff6e616d65\""), std::string::npos) << json.out;
  // A control character in a name is the stand-in the window shows, U+FFFD; the mount
  // point keeps it as it is.
  EXPECT_NE(json.out.find("\"esc\xEF\xBF\xBD[31m\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"tab\xEF\xBF\xBDhere\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"mount_point\": \"/media/esc\\u001B[31m\""), std::string::npos) << json.out;

  report_test::ProgramRun text = RunReport({"--sysroot", root.path().string()});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_NE(text.out.find("bad\\xFFname\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("esc\xEF\xBF\xBD[31m\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("tab\xEF\xBF\xBDhere\n"), std::string::npos) << text.out;
  EXPECT_EQ(text.out.find_first_of("\x1b\t\xff"), std::string::npos) << "raw bytes reached the terminal";
}

TEST(ReportOnFixtures, BadCommandLinesAndUnreadableRootsExitWithTwoAndOneLine) {
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},
      {"-x", "--json"},
      {"--output"},
      {"--json", "--prometheus"},
      {"--sysroot"},
      {"--sysroot", FixturePath("missing")},
      {"--json", "--sysroot", FixturePath("sd_and_usb") + "/media"},   // no proc/self/mountinfo
      {"--sysroot", FixturePath("no_card") + "/proc/self/mountinfo"},  // not a folder
  };
  for (const std::vector<std::string> &arguments : cases) {
    report_test::ProgramRun run = RunReport(arguments);
    std::string shown = ::testing::PrintToString(arguments);
    EXPECT_EQ(run.exitCode, 2) << shown;
    EXPECT_EQ(run.out, "") << shown;
    EXPECT_TRUE(run.err.starts_with("memvista-report: ")) << shown << ": " << run.err;
    EXPECT_EQ(Lines(run.err).size(), 1u) << shown << ": " << run.err;
  }
}

// A root whose mount table never answers a read (a FIFO) or is larger than any real one,
// and options that hold line breaks or terminal escapes: the report neither waits nor
// prints what the terminal would act on, and says so in one line.
TEST(ReportOnFixtures, HostileRootsAndOptionsExitWithTwoAndOneHarmlessLine) {
  test_support::TempFolder fifo;
  fifo.Folder("proc/self");
  ASSERT_EQ(::mkfifo((fifo.path() / "proc/self/mountinfo").c_str(), 0600), 0);
  test_support::TempFolder huge;
  std::filesystem::resize_file(huge.File("proc/self/mountinfo", ""), 64 * 1024 * 1024 + 1);  // sparse
  struct Case {
    std::vector<std::string> arguments;
    std::string shown;  // what the message shows of the hostile text
  } const cases[] = {
      {{"--sysroot", fifo.path().string()}, "not a regular file"},
      {{"--json", "--sysroot", huge.path().string()}, "larger than 64 MiB"},
      {{"--bo\ngus"}, "'--bo\\x0Agus'"},
      {{"--car\x1b]0;title\x07"
        "ds"},
       "'--car\\x1B]0;title\\x07ds'"},
      {{"--json",
        "--\x9b"
        "31m\xff"},
       "'--\\x9B31m\\xFF'"},
      {{"--sysroot", "/missing\n\x1b[2J"}, "/missing\\x0A\\x1B[2J:"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> argv = {"timeout", "-s", "KILL", "30", MEMVISTA_REPORT_PROGRAM};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    report_test::ProgramRun run = report_test::RunProgram(argv, {{"LC_ALL", "C.UTF-8"}});
    std::string shown = ::testing::PrintToString(c.arguments);
    EXPECT_EQ(run.exitCode, 2) << shown << " (-1: it never ended and was killed)";
    EXPECT_EQ(run.out, "") << shown;
    EXPECT_TRUE(run.err.starts_with("memvista-report: ")) << shown << ": " << run.err;
    EXPECT_EQ(Lines(run.err).size(), 1u) << shown << ": " << run.err;
    EXPECT_NE(run.err.find(c.shown), std::string::npos) << shown << ": " << run.err;
    std::string body = run.err.substr(0, run.err.size() - 1);  // without the line's end
    for (char byte : body) EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << shown << ": " << run.err;
  }
}

// Running short of descriptors is a failure, never an absence: under every limit the
// report gives exactly what it gives without one, or ends with 1 and one line saying why
// (what it printed before stands). The limit is set by prlimit, which then runs it; a
// limit too low for the program's libraries to load is the loader's failure, not its.
TEST(ReportOnFixtures, ADescriptorLimitLeavesTheReportWholeOrEndsItWithOne) {
  // The lines of a report but those of free space, which other work on the disk moves.
  auto withoutFree = [](const std::string &out) {
    std::vector<std::string> lines = Lines(out);
    std::erase_if(lines, [](const std::string &line) {
      return line.starts_with("Free:") || line.find("\"free\"") != std::string::npos;
    });
    return lines;
  };
  const std::vector<std::vector<std::string>> forms = {
      {"--sysroot", FixturePath("sd_and_usb")},
      {"--json", "--sysroot", FixturePath("sd_and_usb")},
  };
  constexpr int kLoaderFailed = 127;
#ifdef __SANITIZE_ADDRESS__
  // The sanitizers' runtime tests memory through a pipe before it checks an object's
  // type: without a descriptor for the pipe it takes sound memory for bad and reports a
  // fault that is not there.
  GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own";
#endif
  const report_test::Environment environment = {{"LC_ALL", "C"}};
  for (const std::vector<std::string> &arguments : forms) {
    report_test::ProgramRun whole = RunReport(arguments);
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    for (int limit = 3; limit <= 16; ++limit) {
      std::vector<std::string> argv = {"prlimit", "--nofile=" + std::to_string(limit), MEMVISTA_REPORT_PROGRAM};
      argv.insert(argv.end(), arguments.begin(), arguments.end());
      report_test::ProgramRun run = report_test::RunProgram(argv, environment);
      if (run.exitCode == kLoaderFailed) continue;
      std::string shown = ::testing::PrintToString(arguments) + " under " + std::to_string(limit) + " descriptors";
      if (run.exitCode == 0) {
        EXPECT_EQ(withoutFree(run.out), withoutFree(whole.out)) << shown;
        EXPECT_EQ(run.err, "") << shown;
      } else {
        EXPECT_EQ(run.exitCode, 1) << shown << ": " << run.err;
        EXPECT_TRUE(run.err.starts_with("memvista-report: ")) << shown << ": " << run.err;
        EXPECT_EQ(Lines(run.err).size(), 1u) << shown << ": " << run.err;
      }
    }
  }
}

TEST(ReportOnFixtures, VersionAndHelp) {
  report_test::ProgramRun version = RunReport({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "memvista-report 1.00\n");

  report_test::ProgramRun help = RunReport({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: memvista-report")) << help.out;
  EXPECT_NE(help.out.find("--sysroot DIR"), std::string::npos);
  // How the language is chosen and what each exit code means.
  for (const char *said : {"LC_ALL, LC_MESSAGES and LANG", "\"de\"", "Exit codes:", "  0  ", "  1  ", "  2  ",
                           "  3  a CARD named matches no card"}) {
    EXPECT_NE(help.out.find(said), std::string::npos) << said << " missing from:\n" << help.out;
  }
}

}  // namespace
