// The mount table's own parser of the kernel's lines, against libmount's parse of the
// same lines: the record of every line it takes is libmount's, field by field; the lines
// it declines are libmount's to judge, and the reading of a whole table
// (ForEachMountOf) hands over the very records that libmount alone gives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/mount_table.h"

namespace {

using namespace platform::linux_source;

void ExpectSameRecord(const MountRecord &parsed, const MountRecord &libmount, std::string_view line) {
  SCOPED_TRACE(testing::Message() << "line: " << testing::PrintToString(std::string(line)));
  EXPECT_EQ(parsed.id, libmount.id);
  EXPECT_EQ(parsed.root, libmount.root);
  EXPECT_EQ(parsed.source, libmount.source);
  EXPECT_EQ(parsed.target, libmount.target);
  EXPECT_EQ(parsed.fsType, libmount.fsType);
  EXPECT_EQ(parsed.major, libmount.major);
  EXPECT_EQ(parsed.minor, libmount.minor);
  EXPECT_EQ(parsed.pseudo, libmount.pseudo);
  EXPECT_EQ(parsed.network, libmount.network);
  EXPECT_EQ(parsed.readOnly, libmount.readOnly);
}

void ExpectSameRecords(const std::vector<MountRecord> &handed, const std::vector<MountRecord> &libmount,
                       std::string_view text) {
  ASSERT_EQ(handed.size(), libmount.size()) << testing::PrintToString(std::string(text));
  for (std::size_t i = 0; i < handed.size(); ++i) ExpectSameRecord(handed[i], libmount[i], text);
}

// Every kept line of text, as ForEachMountOf hands them over.
std::vector<MountRecord> EveryMountOf(std::string_view text) {
  std::vector<MountRecord> handed;
  ForEachMountOf(
      text, [](const MountLine &) { return true; }, [&](MountRecord &&record) { handed.push_back(std::move(record)); },
      [](const MountLine &) { FAIL(); });
  return handed;
}

// Checks one line: when the parser takes it, its record is the one of libmount's parse
// of the line alone; the reading of the line as a table is libmount's either way.
// Whether the parser took it.
bool CheckLine(std::string_view line) {
  std::optional<MountRecord> parsed = ParseKernelLine(line);
  std::vector<MountRecord> libmount = ParseMountInfo(line);
  if (parsed) {
    EXPECT_EQ(libmount.size(), 1u) << "libmount takes no mount from " << testing::PrintToString(std::string(line));
    if (libmount.size() == 1) ExpectSameRecord(*parsed, libmount[0], line);
  }
  ExpectSameRecords(EveryMountOf(line), libmount, line);
  return parsed.has_value();
}

std::string ReadWhole(const std::filesystem::path &path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<std::string_view> LinesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    end = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end);
  }
  return lines;
}

// The mount tables the project holds: those of the fixture trees and of the fuzz seeds
// (their "file proc/self/mountinfo" sections), and this machine's own.
std::vector<std::string> KnownTables() {
  std::vector<std::string> tables;
  const char *top = std::getenv("MEMVISTA_SOURCE_DIR");
  if (top != nullptr) {
    std::filesystem::path source(top);
    for (const char *folder : {"tests/linux/fixtures", "tests/report/fixtures"}) {
      for (const auto &tree : std::filesystem::directory_iterator(source / folder)) {
        std::filesystem::path table = tree.path() / "proc/self/mountinfo";
        if (std::filesystem::is_regular_file(table)) tables.push_back(ReadWhole(table));
      }
    }
    constexpr std::string_view kSection = "@@ file proc/self/mountinfo\n";
    for (const auto &seed : std::filesystem::directory_iterator(source / "tests/fuzz_corpus/linux_card_source")) {
      std::string text = ReadWhole(seed.path());
      for (std::size_t at = text.find(kSection); at != std::string::npos; at = text.find(kSection, at + 1)) {
        std::size_t start = at + kSection.size();
        std::size_t end = text.find("\n@@ ", start);
        tables.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start));
      }
    }
  }
  tables.push_back(ReadWhole("/proc/self/mountinfo"));
  return tables;
}

TEST(KernelLine, TakesTheKernelsFormAsLibmountReadsIt) {
  const char *const lines[] = {
      "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw,errors=remount-ro\n",
      // Escapes in the root, the mount point and the source; one in the type.
      "40 22 8:17 /a\\040b\\011c /media/My\\040Stick\\134x\\012y rw shared:95 - vfat /dev/disk\\040one rw\n",
      "41 22 0:40 / /media/w\\040\\040 rw - fuse\\134x a\\134\\134b rw\n",
      // No optional field; several of them.
      "43 22 0:41 / /media/ram rw - tmpfs tmpfs rw,size=10k\n",
      "44 22 8:33 / /mnt/a rw shared:5 master:3 propagate_from:2 unbindable - ext4 /dev/sdc1 rw\n",
      // Sources libmount treats apart: none, /dev/root (never looked up on this machine),
      // the same with a line break, tags, a network path, a "-".
      "45 22 0:42 / /media/none rw - tmpfs none rw\n",
      "46 1 8:1 / / rw - ext4 /dev/root rw\n",
      "47 1 8:1 / /root2 rw - ext4 /dev/root\\012 rw\n",
      "48 22 8:18 / /media/l rw - vfat LABEL=CARD rw\n",
      "49 22 8:19 / /media/u rw - vfat UUID=1234-ABCD rw\n",
      "50 22 0:50 / /mnt/share rw - cifs //server/share rw\n",
      "51 22 0:51 / /mnt/dash rw - - - rw\n",
      // Read-only by the mount's options, by the file system's only, by none.
      "52 22 8:20 / /media/ro ro,relatime - ext4 /dev/sdb1 rw\n",
      "53 22 8:21 / /media/sro rw,relatime - ext4 /dev/sdb1 ro,errors=remount-ro\n",
      "54 22 8:22 / /media/er rw - ext4 /dev/sdb1 rw,errors=remount-ro\n",
      "55 22 8:23 / /media/eq rw - ext4 /dev/sdb1 rw,ro=1\n",
      "56 22 8:24 / /media/cm rw,,ro, - ext4 /dev/sdb1 ,rw\n",
      "57 22 8:25 / /media/rox rw,rox,=ro - ext4 /dev/sdb1 r\\040o,ro\\040\n",
      // A mount point with "." and "..", one that is not absolute, the top folder.
      "58 22 8:26 / /media/./a/../b// rw - ext4 /dev/sdb1 rw\n",
      "59 22 8:27 / media/rel rw - ext4 /dev/sdb1 rw\n",
      "60 0 8:28 /sub / rw - ext4 /dev/sdb1 rw\n",
      // Bytes above ASCII as they are; the largest numbers of the form.
      "61 22 8:29 /K\xc3\xa4se /media/user/K\xc3\xa4se\xff rw - exfat /dev/sdb1 rw\n",
      "999999999 999999999 999999999:999999999 / /media/big rw - ext4 /dev/sdb1 rw\n",
      "007 022 08:017 / /media/zeros rw - ext4 /dev/sdb1 rw\n",
      // Quotes outside the option lists mean nothing.
      "62 22 8:30 /\"q /media/\"q rw - ext4 \"src rw\n",
      // No line break at the end.
      "63 22 8:31 / /media/last rw - ext4 /dev/sdb1 rw",
      // The shortest form, shorter than two blocks of the parser's look at a line.
      "1 1 1:1 / / r - a b r\n",
  };
  for (const char *line : lines) EXPECT_TRUE(CheckLine(line)) << "declined: " << line;
  // More optional fields than the parser keeps the spaces of for a line of plain fields.
  std::string many = "64 22 8:32 / /media/many rw";
  for (int field = 0; field < 40; ++field) many += " shared:" + std::to_string(field);
  many += " - ext4 /dev/sdb1 ro\n";
  EXPECT_TRUE(CheckLine(many)) << "declined: " << many;
}

// Pseudo and network file systems as libmount judges them, each type met twice.
TEST(KernelLine, JudgesTypesAsLibmount) {
  const char *const types[] = {
      "ext4",       "vfat",     "exfat",      "ntfs3",       "btrfs",
      "xfs",        "iso9660",  "udf",        "proc",        "sysfs",
      "tmpfs",      "devtmpfs", "devpts",     "cgroup",      "cgroup2",
      "autofs",     "mqueue",   "hugetlbfs",  "debugfs",     "tracefs",
      "securityfs", "pstore",   "bpf",        "binfmt_misc", "configfs",
      "fusectl",    "overlay",  "squashfs",   "nfs",         "nfs4",
      "cifs",       "smb3",     "smbfs",      "ncpfs",       "ceph",
      "glusterfs",  "9p",       "afs",        "coda",        "davfs",
      "sshfs",      "fuse",     "fuseblk",    "fuse.sshfs",  "fuse.gvfsd-fuse",
      "virtiofs",   "nfsd",     "rpc_pipefs", "none",        "x",
  };
  for (int round = 0; round < 2; ++round) {
    for (const char *type : types) {
      std::string line = std::string("70 22 0:70 / /media/t rw - ") + type + " src rw\n";
      EXPECT_TRUE(CheckLine(line)) << "declined: " << line;
    }
  }
}

// Every line in another form is declined, and libmount's reading of it stands: a record
// where libmount makes one, none where it makes none.
TEST(KernelLine, DeclinesEveryOtherForm) {
  const char *const lines[] = {
      "",
      "\n",
      "garbage\n",
      "# a comment\n",
      "  22 1 8:2 / / rw - ext4 /dev/sda2 rw\n",  // blanks first
      // Escapes the kernel does not write, or cut short.
      "40 22 8:17 / /media/a\\041b rw - vfat /dev/sdb1 rw\n",
      "40 22 8:17 / /media/a\\04 rw - vfat /dev/sdb1 rw\n",
      "40 22 8:17 / /media/a\\ rw - vfat /dev/sdb1 rw\n",
      "40 22 8:17 / /media/a rw - vfat /dev/sdb\\ rw\n",
      "40 22 8:17 / /media/a rw - vfat /dev/sdb1 rw,uid=1\\054gid=2\n",
      "40 22 8:17 / /media/a rw - vfat /dev/sdb1 rw,a\\075ro\n",
      // A quoted option value, whose commas libmount keeps inside it.
      "40 22 8:17 / /media/a rw - vfat /dev/sdb1 rw,context=\"a,ro\"\n",
      "40 22 8:17 / /media/a rw,\"x - vfat /dev/sdb1 ro\n",
      // No " - ", or nothing after it.
      "40 22 8:17 / /media/a rw shared:1 vfat /dev/sdb1 rw\n",
      "40 22 8:17 / /media/a rw -\n",
      "40 22 8:17 / /media/a rw - \n",
      // Too few fields, too many, empty ones (the empty source among them).
      "40 22 8:17 / /media/a rw - vfat /dev/sdb1\n",
      "40 22 8:17 / /media/a rw - vfat\n",
      "40 22 8:17 / /media/a\n",
      "40 22 8:17 / /media/a rw - vfat /dev/sdb1 rw extra\n",
      "40 22 8:17 / /media/a rw - tmpfs  rw\n",
      "40 22 8:17  /media/a rw - vfat /dev/sdb1 rw\n",
      "40 22 8:17 / /media/a rw  - vfat /dev/sdb1 rw\n",
      "40 22 8:17 / /media/a rw -  vfat /dev/sdb1 rw\n",
      // Spaces at the end, other blanks, a carriage return, control bytes.
      "40 22 8:17 / /media/a rw - vfat /dev/sdb1 rw \n",
      "40 22 8:17 / /media/a rw - vfat /dev/sdb1 rw  \n",
      "40\t22 8:17 / /media/a rw - vfat /dev/sdb1 rw\n",
      "40 22 8:17 / /media/a\trw - vfat /dev/sdb1 rw\n",
      "40 22 8:17 / /media/a rw - vfat /dev/sdb1 rw\r\n",
      "40 22 8:17 / /media/a\x01 rw - vfat /dev/sdb1 rw\n",
      "40 22 8:17 / /media/a\x7f rw - vfat /dev/sdb1 rw\n",
      // Optional fields of another kind.
      "40 22 8:17 / /media/a rw shared: - vfat /dev/sdb1 rw\n",
      "40 22 8:17 / /media/a rw shared:x - vfat /dev/sdb1 rw\n",
      "40 22 8:17 / /media/a rw slave:1 - vfat /dev/sdb1 rw\n",
      "40 22 8:17 / /media/a rw unbindable:1 - vfat /dev/sdb1 rw\n",
      // Numbers in another form: signed, too long, device numbers with more after them.
      "+40 22 8:17 / /media/a rw - vfat /dev/sdb1 rw\n",
      "40 -22 8:17 / /media/a rw - vfat /dev/sdb1 rw\n",
      "4000000000 22 8:17 / /media/a rw - vfat /dev/sdb1 rw\n",
      "40 22 8:17x / /media/a rw - vfat /dev/sdb1 rw\n",
      "40 22 8 / /media/a rw - vfat /dev/sdb1 rw\n",
      "40 22 :17 / /media/a rw - vfat /dev/sdb1 rw\n",
      // A mount point that libmount may shorten by " (deleted)".
      "40 22 8:17 / /media/a\\040(deleted) rw - vfat /dev/sdb1 rw\n",
  };
  for (const char *line : lines) EXPECT_FALSE(CheckLine(line)) << "taken: " << line;
  // A byte 0 ends libmount's reading of a line.
  const std::string withZero("40 22 8:17 / /media/a\0b rw - vfat /dev/sdb1 rw\n", 48);
  EXPECT_FALSE(CheckLine(withZero));
}

// The tables of the fixture trees, of the fuzz seeds and of this machine, line by line
// and whole: every record of the reading is libmount's.
// A mount point is plain when it is absolute and every part after a "/" is a name: the
// parts of one, two and three bytes that begin with a dot, at the end and before a
// "/", and the empty parts.
TEST(KernelLine, PlainMountPoints) {
  constexpr std::size_t kBlockAfter = 16;  // enough after the mount point to read it in whole blocks
  const struct {
    const char *target;
    bool plain;
  } cases[] = {
      {"/", true},      {"/media/card", true}, {"/a", true},        {"/.a", true},       {"/..a", true},
      {"/...", true},   {"/a.", true},         {"/a/.b/..c", true}, {"/a/b.", true},     {"", false},
      {"media", false}, {"//", false},         {"/a/", false},      {"/a//b", false},    {"//a", false},
      {"/.", false},    {"/..", false},        {"/a/.", false},     {"/a/..", false},    {"/./a", false},
      {"/../a", false}, {"/a/./b", false},     {"/a/../b", false},  {"/media/.", false}, {"/media/card/", false},
  };
  // Each mount point is judged alone, and as it lies in a text that goes on after it (read
  // on in whole blocks): with bytes after it that would make a "/." or "//" of its last
  // byte, which are not its own.
  auto judged = [](std::string_view target) {
    const bool alone = IsPlainMountPoint(target);
    for (const char *after : {"/./", "//..", "        "}) {
      const std::string text = std::string(target) + std::string(5, after[0]) + after + std::string(kBlockAfter, '/');
      const bool inText =
          IsPlainMountPoint(std::string_view(text).substr(0, target.size()), text.size() - target.size());
      EXPECT_EQ(inText, alone) << '"' << target << "\" followed by \"" << after << '"';
    }
    return alone;
  };
  for (const auto &c : cases) EXPECT_EQ(judged(c.target), c.plain) << '"' << c.target << '"';
  // In a long mount point, a part that is no name is found wherever it starts; a dot
  // within a name, or starting one, is a name's.
  for (std::size_t at = 1; at < 24; ++at) {
    for (const char *part : {"/.", "/..", "/"}) {
      std::string target = "/" + std::string(at, 'a') + part;
      EXPECT_FALSE(judged(target)) << '"' << target << '"';
      target += "/" + std::string(24 - at, 'b');
      EXPECT_FALSE(judged(target)) << '"' << target << '"';
    }
    for (const char *part : {".", "/.x", "/..x", "/x."}) {
      std::string target = "/" + std::string(at, 'a') + part + std::string(24 - at, 'b');
      EXPECT_TRUE(judged(target)) << '"' << target << '"';
    }
  }
}

TEST(KernelLine, ReadsKnownTablesAsLibmount) {
  std::size_t lines = 0, taken = 0;
  for (const std::string &table : KnownTables()) {
    for (std::string_view line : LinesOf(table)) {
      ++lines;
      if (CheckLine(line)) ++taken;
    }
    ExpectSameRecords(EveryMountOf(table), ParseMountInfo(table), table);
  }
  // The kernel's own lines are in the kernel's form.
  EXPECT_GT(taken, lines / 2);
}

// libmount reads a piece of the table in the form of its first line: a piece that it
// reads as another kind of table keeps that reading, and a line of the mountinfo form
// keeps libmount's mountinfo reading of the other lines after it.
TEST(KernelLine, LibmountsFormOfAPieceStands) {
  const char *const tables[] = {
      // Read as an fstab text from its first line on: "1 2 8:1 / 5 6 ..." is then the
      // mount of "1" on "2".
      "garbage\n1 2 8:1 / 5 6 - ext4 x rw\n30 22 8:1 / /media/a rw - ext4 /dev/sdb1 rw\n",
      "\n# note\n1 2 8:1 / 5 6 - ext4 x rw\n",
      // A mountinfo piece: "x /media/y z" is no mount in it, though an fstab text would
      // make one of it.
      "30 22 8:1 / /media/a rw - ext4 /dev/sdb1 rw\nx /media/y z\n31 22 8:1 / /media/b rw - ext4 /dev/sdb1 rw\n",
      "30 22 8:1 / /media/a rw - ext4 /dev/sdb1 rw 7\nx /media/y z\n31 22 8:1 / /media/b rw - ext4 /dev/sdb1 rw\n",
      // Declined lines between taken ones keep their places.
      "30 22 8:1 / /media/a rw - ext4 /dev/sdb1 rw\n31 22 8:2 / /media/b rw - tmpfs  rw\n"
      "32 22 8:3 / /media/c rw - ext4 /dev/sdb1 rw,context=\"x\"\n33 22 8:4 / /media/d rw - ext4 /dev/root rw\n"
      "34 22 8:5 / /media/e rw - ext4 /dev/sdb1 rw \n35 22 8:6 / /media/f rw - ext4 /dev/root rw\n",
  };
  for (const char *table : tables) ExpectSameRecords(EveryMountOf(table), ParseMountInfo(table), table);
  // libmount passes over a line with a byte 0 before it judges the form, which the next
  // line sets: here that of an fstab text, in which the last line is no mount.
  const std::string zeroFirst(
      "40 22 8:17 / /a\0b rw - ext4 x rw\n53x 22 8:21 / /media/s rw - ext4 /dev/sdb1 rw\n"
      "56 22 8:24 / /media rw - ext4 /dev/sdb1 rw\n",
      122);
  ExpectSameRecords(EveryMountOf(zeroFirst), ParseMountInfo(zeroFirst), zeroFirst);
}

// A long table of the kernel's lines, declined ones among them: pieces end where they
// did, no mount is lost, and the records are libmount's in the table's order.
TEST(KernelLine, ReadsALongTableAsLibmount) {
  const char *const odd[] = {
      "not a mount at all\n",
      "90 22 8:1 / /media/odd rw - tmpfs  rw\n",
      "91 22 8:1 / /media/odd\\041 rw - ext4 /dev/sdb1 rw\n",
      "x /media/y z\n",
      "92 22 8:1 / /media/odd rw - ext4 /dev/root rw,context=\"a\"\n",
  };
  for (std::size_t first = 0; first < std::size(odd); ++first) {
    std::string text;
    for (int number = 0; number < 1000; ++number) {
      if (number % 97 == static_cast<int>(first) * 3) text += odd[(first + number) % std::size(odd)];
      text += std::to_string(100 + number) + " 22 8:" + std::to_string(number % 200) + " / /media/card" +
              std::to_string(number) + (number % 3 == 0 ? " ro" : " rw") + " - ext4 /dev/sdb" +
              std::to_string(number % 7) + " rw\n";
    }
    text += "2000 22 8:1 / /media/last rw - ext4 /dev/sdb1 rw";
    ExpectSameRecords(EveryMountOf(text), ParseMountInfo(text), "long table");
  }
}

// With lines passed over, the records of the kept ones are libmount's, and one on the
// folder of a later passed-over line is handed over before that line.
TEST(KernelLine, KeptLinesBesidePassedOnes) {
  std::string text;
  std::string kept;
  std::vector<std::pair<std::string, int>> keptBeforePassed;  // a passed line's folder, and the kept ones on it before
  std::map<std::string, int> keptOn;
  for (int number = 0; number < 600; ++number) {
    std::string folder = "/media/card" + std::to_string(number % 40);
    bool passed = number % 7 == 0;
    std::string line = std::to_string(100 + number) + (passed ? " 22 0:1 / " : " 22 8:1 / ") + folder +
                       (passed ? " rw - tmpfs tmpfs rw\n" : " rw - ext4 /dev/sdb1 rw\n");
    text += line;
    if (passed) {
      keptBeforePassed.emplace_back(folder, keptOn[folder]);
    } else {
      kept += line;
      ++keptOn[folder];
    }
  }
  std::vector<MountRecord> handed;
  std::map<std::string, int> handedOn;
  std::size_t passedLines = 0;
  ForEachMountOf(
      text, [](const MountLine &line) { return line.major != 0; },
      [&](MountRecord &&record) {
        ++handedOn[record.target];
        handed.push_back(std::move(record));
      },
      [&](const MountLine &line) {
        ASSERT_LT(passedLines, keptBeforePassed.size());
        const auto &[folder, keptBefore] = keptBeforePassed[passedLines++];
        EXPECT_EQ(line.target, folder);
        EXPECT_GE(handedOn[folder], keptBefore) << folder;
      });
  EXPECT_EQ(passedLines, keptBeforePassed.size());
  ExpectSameRecords(handed, ParseMountInfo(kept), "kept lines");
}

}  // namespace
