// memvista-report --explain over fixture trees: every mount's rule, both ways, and every
// card's explanation agreeing with the facts printed beside it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "cardinfo/display_texts.h"
#include "platform/base/wide_text.h"
#include "tests/report/report_run.h"
#include "tests/support/scripted_card_source.h"

namespace {

using report_test::FixturePath;
using report_test::Lines;
using report_test::RunReport;

std::string LinuxFixture(const std::string &tree) {
  return std::string(MEMVISTA_REPORT_FIXTURES) + "/../../linux/fixtures/" + tree;
}

std::size_t MountTableLines(const std::string &root) {
  std::ifstream table(root + "/proc/self/mountinfo");
  std::size_t count = 0;
  for (std::string line; std::getline(table, line);) count += line.empty() ? 0 : 1;
  return count;
}

QJsonObject ExplainJson(const std::string &root) {
  report_test::ProgramRun run = RunReport({"--explain", "--json", "--sysroot", root});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(report_test::JsonReportFaults(run.out), "") << run.out;
  QJsonParseError error{};
  QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(run.out), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << run.out;
  EXPECT_TRUE(document.isObject()) << run.out;
  return document.object();
}

std::string Text(const QJsonValue &value) {
  return value.toString().toStdString();
}

// A listing's free space moves while other work writes to the disk the trees lie on.
QJsonArray WithoutFree(QJsonArray cards) {
  for (auto card = cards.begin(); card != cards.end(); ++card) {
    QJsonObject object = card->toObject();
    object.remove("free");
    object.remove("free_bytes");
    *card = object;
  }
  return cards;
}

std::string CapacityText(double bytes) {
  WCHAR text[kDisplayTextSize];
  FormatCapacity(bytes, text);
  return WideToBytes(text);
}

struct MountCase {
  const char *tree;  // under tests/report/fixtures, else tests/linux/fixtures
  bool reportTree;
  const char *target;
  const char *rule;
  bool card;
  const char *textVerdict;  // what the text line says after the mount's own description
};

// Each rule, the mounts it lets in and the mounts it keeps out: below a media folder
// (/media/old, whose device sysfs does not know, in; tmpfs and nfs below /media out), a
// removable disk (the stick in, the fixed /data out), a card bus from sysfs (the SD card,
// not removable, in) or from udev (the dock) and neither (/data out), the running system
// (/ and /var/cache/x, a removable disk, out; /mnt/... in), a later mount on the same
// folder (the first /media/old out, the second in), no block device (/mnt/ghost out,
// /media/old in without one), a pseudo or network file system (out; ext4 and vfat in).
TEST(ReportExplain, EveryMountIsExplainedByTheRuleThatDecided) {
  const MountCase cases[] = {
      {"explain_rules", true, "/", "running_system", false, "not listed: carries the running system (/)"},
      {"explain_rules", true, "/proc", "pseudo_file_system", false, "not a card: a pseudo file system"},
      {"explain_rules", true, "/data", "not_removable", false,
       "not a card: its disk is not removable and not on a card bus ("},
      {"explain_rules", true, "/mnt/share", "network_file_system", false, "not a card: a network file system"},
      {"explain_rules", true, "/mnt/sd", "card_bus", true, "card sd: its disk sits on the mmc bus (sysfs "},
      {"explain_rules", true, "/mnt/stick", "removable_disk", true, "card stick: its disk is removable ("},
      {"explain_rules", true, "/mnt/dock", "card_bus", true,
       "card dock: its disk sits on the usb bus (udev ID_BUS of "},
      {"explain_rules", true, "/mnt/ghost", "no_block_device", false,
       "not a card: no block device that sysfs knows (8:99)"},
      {"explain_rules", true, "/var/cache/x", "running_system", false,
       "not listed: carries the running system (below /var)"},
      {"fixed_disk", false, "/media/ram", "pseudo_file_system", false, "not a card: a pseudo file system"},
      {"fixed_disk", false, "/media/share", "network_file_system", false, "not a card: a network file system"},
      {"system_mount", false, "/boot/efi", "running_system", false,
       "not listed: carries the running system (below /boot)"},
      {"system_mount", false, "/media/user/DATA", "below_media_folder", true, "card DATA: mounted below /media"},
  };
  for (const MountCase &c : cases) {
    std::string root = c.reportTree ? FixturePath(c.tree) : LinuxFixture(c.tree);
    QJsonObject document = ExplainJson(root);
    report_test::ProgramRun text = RunReport({"--explain", "--sysroot", root});
    std::vector<std::string> lines = Lines(text.out);
    bool seen = false;
    QJsonArray mounts = document["explain"].toObject()["mounts"].toArray();
    for (const QJsonValue &value : mounts) {
      QJsonObject mount = value.toObject();
      if (Text(mount["target"]) != c.target) continue;
      seen = true;
      EXPECT_EQ(Text(mount["rule"]), c.rule) << c.tree << " " << c.target;
      EXPECT_EQ(mount["card"].toBool(), c.card) << c.tree << " " << c.target;
      std::string prefix = "mount " + std::to_string(mount["mount"].toInt()) + ": ";
      auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string &l) { return l.starts_with(prefix); });
      ASSERT_NE(line, lines.end()) << text.out;
      std::string verdict = line->substr(line->find("): ") + 3);
      EXPECT_TRUE(verdict.starts_with(c.textVerdict)) << *line;
    }
    EXPECT_TRUE(seen) << c.tree << " has no mount on " << c.target;
  }
}

TEST(ReportExplain, AMountHiddenByALaterOneNamesIt) {
  QJsonObject document = ExplainJson(FixturePath("explain_rules"));
  QJsonArray mounts = document["explain"].toObject()["mounts"].toArray();
  std::vector<QJsonObject> onOld;
  for (const QJsonValue &value : mounts) {
    if (Text(value.toObject()["target"]) == "/media/old") onOld.push_back(value.toObject());
  }
  ASSERT_EQ(onOld.size(), 2u);
  EXPECT_EQ(Text(onOld[0]["rule"]), "over_mounted");
  EXPECT_FALSE(onOld[0]["card"].toBool());
  EXPECT_EQ(onOld[0]["hidden_by"].toInt(), onOld[1]["mount"].toInt());
  // The later mount's device is unknown to sysfs: the media folder alone makes it a card.
  EXPECT_EQ(Text(onOld[1]["rule"]), "below_media_folder");
  EXPECT_EQ(Text(onOld[1]["folder"]), "/media");
  EXPECT_FALSE(onOld[1].contains("disk"));
  EXPECT_TRUE(onOld[1]["card"].toBool());
}

const char *const kReportTrees[] = {"sd_and_usb", "explain_rules", "no_card"};
const char *const kLinuxTrees[] = {"sd_card",      "usb_stick",      "usb_reader", "fixed_disk",
                                   "system_mount", "name_collision", "fat_image"};

std::vector<std::string> AllTrees() {
  std::vector<std::string> roots;
  for (const char *tree : kReportTrees) roots.push_back(FixturePath(tree));
  for (const char *tree : kLinuxTrees) roots.push_back(LinuxFixture(tree));
  return roots;
}

TEST(ReportExplain, TextKeepsTheReportAndAddsOneLinePerMountInTheTablesOrder) {
  for (const std::string &root : AllTrees()) {
    report_test::ProgramRun plain = RunReport({"--sysroot", root});
    report_test::ProgramRun explained = RunReport({"--explain", "--sysroot", root});
    ASSERT_EQ(explained.exitCode, 0) << explained.err;
    std::vector<std::string> plainLines = Lines(plain.out);
    std::vector<std::string> lines = Lines(explained.out);
    ASSERT_GT(lines.size(), plainLines.size() + 1) << root;
    for (std::size_t i = 0; i < plainLines.size(); ++i) {
      if (plainLines[i].starts_with("Free:")) continue;
      EXPECT_EQ(lines[i], plainLines[i]) << root;
    }
    EXPECT_EQ(lines[plainLines.size()], "") << root;
    std::size_t mounts = MountTableLines(root);
    for (std::size_t i = 0; i < mounts; ++i) {
      EXPECT_TRUE(lines[plainLines.size() + 1 + i].starts_with("mount " + std::to_string(i + 1) + ": "))
          << root << "\n"
          << explained.out;
    }
    // Then five lines for each card listed, nothing else.
    std::size_t cards = 0;
    for (const std::string &line : plainLines) cards += line.starts_with("Drive:") && line != "Drive: None" ? 1 : 0;
    EXPECT_EQ(lines.size(), plainLines.size() + 1 + mounts + 5 * cards) << explained.out;
  }
}

TEST(ReportExplain, JsonKeepsThePlainCardsBesideTheReasons) {
  for (const std::string &root : AllTrees()) {
    report_test::ProgramRun plain = RunReport({"--json", "--sysroot", root});
    EXPECT_EQ(report_test::JsonReportFaults(plain.out), "") << plain.out;
    QJsonArray plainCards = QJsonDocument::fromJson(QByteArray::fromStdString(plain.out)).object()["cards"].toArray();
    QJsonObject document = ExplainJson(root);
    EXPECT_EQ(WithoutFree(document["cards"].toArray()), WithoutFree(plainCards)) << root;
    EXPECT_EQ(static_cast<std::size_t>(document["explain"].toObject()["mounts"].toArray().size()),
              MountTableLines(root))
        << root;
  }
}

std::uint32_t Hex(const std::string &text) {
  return static_cast<std::uint32_t>(std::stoul(text, nullptr, 16));
}

// The identifier the dialog shows for what the record kept: an mmc card's numbers in
// decimal, the manufacturer before its name; a USB text as it is.
void ExpectIdentityShown(const QJsonObject &part, const std::string &shown, bool manufacturer,
                         const std::string &where) {
  std::string from = Text(part["from"]);
  std::string kept = Text(part["kept"]);
  if (from == "none") {
    EXPECT_TRUE(shown.empty() || shown == "None") << where << ": " << shown;
  } else if (from == "sysfs_mmc") {
    std::string number = std::to_string(Hex(kept));
    EXPECT_TRUE(manufacturer ? shown == number || shown.starts_with(number + "-") : shown == number)
        << where << ": " << shown << " from " << kept;
  } else {
    EXPECT_EQ(shown, kept) << where;
  }
}

TEST(ReportExplain, EachCardsExplanationAgreesWithTheFactsPrinted) {
  std::size_t explainedCards = 0;
  for (const std::string &root : AllTrees()) {
    QJsonObject document = ExplainJson(root);
    QJsonArray cards = document["cards"].toArray();
    QJsonObject explain = document["explain"].toObject();
    QJsonArray why = explain["cards"].toArray();
    ASSERT_EQ(why.size(), cards.size()) << root;

    // The mounts that the rules make cards, less those of the running system, are the
    // cards listed.
    std::set<std::string> listed;
    for (const QJsonValue &mount : explain["mounts"].toArray()) {
      if (mount.toObject()["card"].toBool()) listed.insert(Text(mount.toObject()["name"]));
    }
    std::set<std::string> shown;
    for (const QJsonValue &card : cards) shown.insert(Text(card.toObject()["name"]));
    EXPECT_EQ(listed, shown) << root;

    for (qsizetype i = 0; i < cards.size(); ++i) {
      QJsonObject card = cards[i].toObject();
      QJsonObject reason = why[i].toObject();
      std::string where = root + " " + Text(card["name"]);
      ASSERT_EQ(Text(reason["card"]), Text(card["name"])) << where;
      ++explainedCards;

      QJsonObject space = reason["space"].toObject();
      EXPECT_EQ(CapacityText(space["total"].toDouble()), Text(card["capacity"])) << where;
      EXPECT_TRUE(Text(space["statvfs"]).starts_with(root + "/")) << where;

      // The serial shown is the one the source answered for the file the search found.
      QJsonObject search = reason["serial_search"].toObject();
      if (search["file"].isNull()) {
        EXPECT_EQ(Text(card["serial"]), "") << where;
      } else {
        std::string file = Text(search["file"]);
        std::string folder = Text(space["statvfs"]);
        EXPECT_TRUE(file.starts_with(folder + "/")) << file << " not on " << folder;
        EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
        ASSERT_TRUE(reason["serial"].isObject()) << where;
        EXPECT_EQ(Text(reason["serial"].toObject()["value"]), Text(card["serial"])) << where;
      }
      if (reason["serial"].isObject()) {
        QJsonObject serial = reason["serial"].toObject();
        std::string from = Text(serial["from"]);
        if (from == "udev") {
          EXPECT_NE(Text(serial["udev_folding"]), "none") << where;
        } else if (from == "blkid") {
          EXPECT_NE(Text(serial["probed_folding"]), "none") << where;
        } else {
          EXPECT_TRUE(serial["value"].isNull()) << where;
        }
      }

      QJsonObject identity = reason["identity"].toObject();
      ExpectIdentityShown(identity["manufacturer"].toObject(), Text(card["manufacturer"]), true, where);
      ExpectIdentityShown(identity["card_id"].toObject(), Text(card["card_id"]), false, where);
    }
  }
  EXPECT_GE(explainedCards, 14u);
}

// Mount points, sources and file names that are not plain text reach neither the
// terminal raw nor break the JSON.
TEST(ReportExplain, NamesThatAreNotPlainTextStayHarmless) {
  test_support::TempFolder root;
  root.File("media/esc\x1b[31m/a\x1b[0m");
  root.File("mnt/bad\xffname/a");
  root.File("proc/self/mountinfo",
            "22 1 0:21 / / rw - tmpfs rootfs rw\n"
            "41 22 8:113 / /media/esc\x1b[31m rw - vfat /dev/sd\x1b[y1 rw\n"
            "42 22 8:129 / /mnt/bad\xff"
            "name rw - vfat /dev/sdz1 rw\n");
  report_test::ProgramRun text = RunReport({"--explain", "--sysroot", root.path().string()});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_EQ(text.out.find_first_of("\x1b\xff"), std::string::npos) << "raw bytes reached the terminal";
  // The card's name carries the stand-in of the control character, as the window shows it.
  EXPECT_NE(text.out.find("/dev/sd\\x1B[y1 on /media/esc\\x1B[31m (vfat, 8:113): card esc\xEF\xBF\xBD[31m"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("on /mnt/bad\\xFFname (vfat, 8:129): not a card: no block device"), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("statvfs of " + root.path().string() + "/media/esc\\x1B[31m: "), std::string::npos)
      << text.out;

  QJsonObject document = ExplainJson(root.path().string());
  QJsonArray mounts = document["explain"].toObject()["mounts"].toArray();
  ASSERT_EQ(mounts.size(), 3);
  EXPECT_EQ(Text(mounts[1].toObject()["target"]), "/media/esc\x1b[31m");
  // Strict JSON has no form for a byte that is not UTF-8: the text shows U+FFFD, and the
  // exact bytes stand beside it.
  EXPECT_EQ(mounts[2].toObject()["target"].toString(), QString::fromUtf8("/mnt/bad") + QChar(0xFFFD) + "name");
  EXPECT_EQ(Text(mounts[2].toObject()["target_bytes"]), "2f6d6e742f626164ff6e616d65");
  EXPECT_TRUE(mounts[1].toObject()["target_bytes"].isNull());
}

// A root file system that the mount table names /dev/root (as the kernel names a root
// given by its device numbers) stands as it is under a system root: no device of the host
// is looked up for it, even where the host has one of those numbers.
TEST(ReportExplain, DevRootUnderASystemRootStandsAsItIs) {
  struct stat host {};
  ASSERT_EQ(::stat("/", &host), 0);
  test_support::TempFolder tree;
  tree.File("proc/self/mountinfo", "22 1 " + std::to_string(major(host.st_dev)) + ":" +
                                       std::to_string(minor(host.st_dev)) + " / / rw - ext4 /dev/root rw\n");
  report_test::ProgramRun run = RunReport({"--explain", "--sysroot", tree.path().string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> lines = Lines(run.out);
  auto mount =
      std::find_if(lines.begin(), lines.end(), [](const std::string &line) { return line.starts_with("mount 1:"); });
  ASSERT_NE(mount, lines.end()) << run.out;
  EXPECT_TRUE(mount->starts_with("mount 1: /dev/root on / ")) << *mount;
}

TEST(ReportExplain, TheOptionIsInTheHelp) {
  report_test::ProgramRun help = RunReport({"--help"});
  EXPECT_NE(help.out.find("--explain"), std::string::npos) << help.out;
}

}  // namespace
