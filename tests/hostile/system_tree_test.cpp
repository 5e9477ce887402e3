// The Linux card source over system trees that lie: a mount table whose paths climb
// with "..", sysfs links that loop or point at absolute paths, a FIFO where the udev
// database or the mount table should be. Every path stays inside the system root,
// nothing waits, and a device that cannot be made out is simply no identified card.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <iostream>

#include "platform/base/path_resolver.h"
#include "platform/linux/linux_card_source.h"
#include "platform/linux/mount_table.h"
#include "platform/linux/sysfs_device.h"
#include "platform/storage/card_source.h"
#include "tests/hostile/card_queries.h"
#include "tests/support/child_process.h"
#include "tests/support/scripted_card_source.h"

namespace hostile_test {
namespace {

using test_support::InChild;

namespace fs = std::filesystem;
using platform::UnderRoot;

TEST(HostileSystemTree, PathsOfTheSystemNeverClimbAboveItsRoot) {
  struct Case {
    const char *path;
    const char *host;
  } const cases[] = {
      {"/media/user/../../../../..", "/root"},
      {"/../../etc/passwd", "/root/etc/passwd"},
      {"/media/../../media/x", "/root/media/x"},
      {"/dev/./sde1", "/root/dev/sde1"},
      {"..", "/root"},
      {"/media/..x/y..", "/root/media/..x/y.."},  // names that only start or end with dots
  };
  for (const Case &c : cases) EXPECT_EQ(UnderRoot("/root", c.path), c.host) << c.path;
  EXPECT_EQ(UnderRoot("/", "/a/../../b"), "/b");
}

// A tree with a mount table, made file by file.
class SystemTreeTest : public ::testing::Test {
 protected:
  std::string Root() const { return temp_.path().string(); }
  void Link(const std::string &at, const std::string &target) const {
    fs::path link = temp_.path() / at;
    fs::create_directories(link.parent_path());
    fs::create_symlink(target, link);
  }
  void Fifo(const std::string &at) const {
    fs::path fifo = temp_.path() / at;
    fs::create_directories(fifo.parent_path());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  }
  std::string Identifiers(platform::CardSource &source, const platform::CardEntry &card) const {
    std::optional<StorageIdRecord> answer = AskStorageId(source, card);
    if (!answer) return "unsupported";
    EXPECT_EQ(answer->returned, answer->record.size());
    return std::string(answer->record.begin() + sizeof(STORAGE_IDENTIFICATION), answer->record.end());
  }

  test_support::TempFolder temp_;
};

TEST_F(SystemTreeTest, MountTableCannotLeadOutOfTheRoot) {
  temp_.File("proc/self/mountinfo",
             "36 22 179:1 / /media/x/../../../../../media/x rw - vfat /dev/../../../../../dev/mmcblk0p1 rw\n"
             "37 22 179:2 / /media/user/./CARD/. rw - vfat /dev/mmcblk0p2 rw\n");
  temp_.Folder("media/x");
  temp_.Folder("media/user/CARD");
  auto source = platform::MakeLinuxCardSource(Root());
  std::vector<std::string> mountPoints;
  for (const platform::CardEntry &card : source->Cards()) mountPoints.push_back(card.mountPoint);
  EXPECT_EQ(mountPoints, (std::vector<std::string>{Root() + "/media/x", Root() + "/media/user/CARD"}));
}

// The card rules judge a mount point as its "." and ".." make it: a folder of the running
// system reached through /media is never a card, nor is the climb out of /media itself,
// and a card reached through a system folder is a card.
TEST_F(SystemTreeTest, CardRulesJudgeTheMountPointWithItsDotsTaken) {
  temp_.File("proc/self/mountinfo",
             "36 22 179:1 / /media/../etc rw - vfat /dev/mmcblk0p1 rw\n"
             "37 22 179:2 / /media/.. rw - vfat /dev/mmcblk0p2 rw\n"
             "38 22 179:3 / /media/user/../../usr rw - vfat /dev/mmcblk0p3 rw\n"
             "39 22 179:4 / /usr/../media/STICK rw - vfat /dev/mmcblk0p4 rw\n"
             "40 22 179:5 / /media/./user//x/../SD/ rw - vfat /dev/mmcblk0p5 rw\n");
  for (const char *folder : {"etc", "usr", "media/STICK", "media/user/SD"}) temp_.Folder(folder);
  temp_.File("etc/HOST_ONLY_FILE.txt");
  std::vector<std::string> cards;
  for (const platform::CardEntry &card : platform::MakeLinuxCardSource(Root())->Cards()) {
    cards.push_back(card.name + (card.system ? " (system)" : "") + " at " + card.mountPoint);
  }
  EXPECT_EQ(cards,
            (std::vector<std::string>{"STICK at " + Root() + "/media/STICK", "SD at " + Root() + "/media/user/SD"}));
}

// System files are opened for reading only once they are known to be plain files: a
// FIFO, or a device node, where the mount table, a udev record or a sysfs attribute
// should be is never opened for reading (opening a device may act on it).
TEST_F(SystemTreeTest, NodesWhereSystemFilesShouldBeAreNeverOpenedForReading) {
  const std::string card = "/sys/devices/platform/mmc_host/mmc0/mmc0:0001";
  struct Node {
    const char *label;
    std::string at;
  } const nodes[] = {
      {"the mount table", "proc/self/mountinfo"},
      {"a udev record", "run/udev/data/b179:1"},
      {"a sysfs attribute", card.substr(1) + "/manfid"},
      {"a card register read for its facts", card.substr(1) + "/cid"},
      {"an SD card's own register", card.substr(1) + "/ssr"},
      {"the disk's device numbers", card.substr(1) + "/block/mmcblk0/dev"},
  };
  for (const Node &node : nodes) {
    SCOPED_TRACE(node.label);
    test_support::TempFolder tree;
    auto place = [&](const std::string &at, const std::string &text) {
      if (at != node.at) tree.File(at, text);
    };
    place("proc/self/mountinfo", "36 22 179:1 / /media/user/SD rw - vfat /dev/mmcblk0p1 rw\n");
    tree.Folder("media/user/SD");
    tree.File("media/user/SD/photo.jpg");
    fs::create_directories(tree.path() / "sys/dev/block");
    fs::create_symlink(card + "/block/mmcblk0/mmcblk0p1", tree.path() / "sys/dev/block/179:1");
    place(card.substr(1) + "/block/mmcblk0/mmcblk0p1/partition", "1\n");
    place(card.substr(1) + "/block/mmcblk0/dev", "179:0\n");
    fs::create_symlink("../../../mmc0:0001", tree.path() / (card.substr(1) + "/block/mmcblk0/device"));
    place(card.substr(1) + "/manfid", "0x000003\n");
    place(card.substr(1) + "/serial", "0x0012abcd\n");
    place(card.substr(1) + "/type", "SD\n");
    place(card.substr(1) + "/cid", std::string(32, '0') + "\n");
    place(card.substr(1) + "/ssr", std::string(128, '0') + "\n");
    place("run/udev/data/b179:1", "E:ID_FS_UUID=1234-ABCD\n");
    fs::path fifo = tree.path() / node.at;
    fs::create_directories(fifo.parent_path());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, fifo.c_str(), IN_OPEN), 0);

    auto source = platform::MakeLinuxCardSource(tree.path().string());
    for (const platform::CardEntry &entry : source->Cards()) {
      source->VolumeSerial(entry);
      Identifiers(*source, entry);
      source->Describe(entry.name);
    }
    alignas(inotify_event) char events[4096];
    ssize_t got = ::read(watch, events, sizeof events);
    EXPECT_LT(got, 0) << "the node was opened";
    ::close(watch);
  }
}

TEST_F(SystemTreeTest, SysfsLinksAndUdevEntriesThatLie) {
  temp_.File("proc/self/mountinfo",
             "36 22 179:1 / /media/user/SD rw - vfat /dev/mmcblk0p1 rw\n"
             "37 22 179:9 / /media/user/LOOP rw - vfat /dev/mmcblk0p9 rw\n"
             "38 22 8:1 / /media/user/FIFO rw - vfat /dev/sda1 rw\n");
  for (const char *card : {"SD", "LOOP", "FIFO"}) temp_.Folder(std::string("media/user/") + card);
  // An absolute link: it means the tree's own /sys, never the host's.
  const std::string card = "/sys/devices/platform/mmc_host/mmc0/mmc0:0001";
  Link("sys/dev/block/179:1", card + "/block/mmcblk0/mmcblk0p1");
  temp_.File(card.substr(1) + "/block/mmcblk0/mmcblk0p1/partition", "1\n");
  temp_.File(card.substr(1) + "/block/mmcblk0/dev", "179:0\n");
  Link(card.substr(1) + "/block/mmcblk0/device", "../../../mmc0:0001");
  temp_.File(card.substr(1) + "/manfid", "0x000003\n");
  temp_.File(card.substr(1) + "/serial", "0x0012abcd\n");
  temp_.File("run/udev/data/b179:1", "E:ID_FS_UUID=1234-ABCD\n" + std::string(100000, 'x') + "\nE:ID_FS_UUID=0\n");
  // Links that loop, through the udev database and sysfs.
  Link("sys/dev/block/179:9", "179:9");
  Link("run/udev/data/b179:9", "b179:9");
  Link("dev/mmcblk0p9", "mmcblk0p9");
  // A FIFO where the udev entry and the device image would be.
  Fifo("run/udev/data/b8:1");
  Fifo("dev/sda1");

  auto source = platform::MakeLinuxCardSource(Root());
  ASSERT_TRUE(InChild([&] {
    auto alone = platform::MakeLinuxCardSource(Root());
    for (const platform::CardEntry &entry : alone->Cards()) {
      alone->VolumeSerial(entry);
      Identifiers(*alone, entry);
    }
    return true;
  }));
  std::vector<std::string> names;
  for (const platform::CardEntry &entry : source->Cards()) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"SD", "LOOP", "FIFO"}));
  struct Expected {
    const char *card;
    std::optional<DWORD> serial;
    std::string identifiers;
  } const expected[] = {
      {"SD", std::nullopt, "030012ABCD"},  // a udev record past 64 KiB is unreadable, never half read
      {"LOOP", std::nullopt, "unsupported"},
      {"FIFO", std::nullopt, "unsupported"},
  };
  for (const Expected &e : expected) {
    SCOPED_TRACE(e.card);
    platform::CardEntry entry = CardNamed(*source, e.card);
    EXPECT_EQ(source->VolumeSerial(entry), e.serial);
    EXPECT_EQ(Identifiers(*source, entry), e.identifiers);
  }
}

// A system root whose /sys is a real sysfs, with other file systems mounted over parts of
// it: a tmpfs over a folder of devices, with a FIFO for an attribute and links that lead
// through a link, and a FIFO over an attribute of sysfs itself. What lies on sysfs is read
// at once; what lies on another mount is read as in any other tree, its links followed
// inside the root and its FIFOs never opened for reading. (In a mount name space of the
// check's own.)
TEST_F(SystemTreeTest, OtherMountsOverTheRootsSysfsAreReadAsAnyTree) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a mount name space and mounts";
  if (!InChild([] { return ::unshare(CLONE_NEWNS) == 0; })) GTEST_SKIP() << "cannot make a mount name space here";
  const std::string root = Root();
  const std::string mem = root + "/sys/devices/virtual/mem";
  const std::string online = root + "/sys/devices/system/cpu/online";
  temp_.Folder("sys");
  temp_.Folder("elsewhere/deeper");
  temp_.Folder("elsewhere/bus/mmc");
  Link("elsewhere/deeper/subsystem", "../bus/mmc");
  Fifo("fifos/online");
  auto check = [&] {
    std::string failures;
    auto expect = [&](bool holds, const std::string &what) {
      if (!holds) failures += what + "\n";
    };
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("sysfs", (root + "/sys").c_str(), "sysfs", 0, nullptr) != 0 || !fs::exists(mem) ||
        !fs::exists(online) || ::mount("over-mem", mem.c_str(), "tmpfs", 0, "size=64k") != 0 ||
        ::mount("over-block", (root + "/sys/dev/block").c_str(), "tmpfs", 0, "size=64k") != 0 ||
        ::mount((root + "/fifos/online").c_str(), online.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      std::cerr << "cannot mount the tree: " << std::strerror(errno) << "\n";
      return false;
    }
    fs::create_directories(mem + "/disk");
    for (const char *fifo : {"/disk/removable", "/disk/dev"}) ::mkfifo((mem + fifo).c_str(), 0600);
    fs::create_symlink("inner/deeper", mem + "/disk/device");
    fs::create_symlink("/elsewhere", mem + "/disk/inner");
    fs::create_symlink("../../devices/virtual/mem/disk", root + "/sys/dev/block/250:0");
    int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    for (const std::string &fifo : {mem + "/disk/removable", mem + "/disk/dev", root + "/fifos/online"}) {
      ::inotify_add_watch(watch, fifo.c_str(), IN_OPEN);
    }

    platform::RootResolver resolver(root);
    expect(resolver.OnSysfs("/sys/devices"), "the root's /sys is not taken for a sysfs");
    platform::UniqueFd block = resolver.OpenFolder("/sys/dev/block");
    for (int folder : {block.get(), -1}) {
      std::optional<platform::linux_source::SysfsDevice> device =
          platform::linux_source::ReadSysfsDevice(resolver, 250, 0, folder);
      if (!device) {
        expect(false, "no placement");
        continue;
      }
      expect(device->diskPath == mem + "/disk", "disk " + device->diskPath);
      expect(!device->removable, "removable read from a FIFO");
      expect(device->hardwareFolder == root + "/elsewhere/deeper", "device folder " + device->hardwareFolder);
      expect(device->bus == platform::linux_source::Bus::kMmc, "bus");
      expect(!platform::linux_source::ReadDiskNumbers(resolver, *device), "numbers read from a FIFO");
    }
    expect(!resolver.ReadFile("/sys/devices/system/cpu/online", 4096), "an attribute read from a FIFO");
    expect(resolver.ReadFile("/sys/devices/system/cpu/possible", 4096).has_value(), "sysfs itself unread");
    alignas(inotify_event) char events[4096];
    expect(::read(watch, events, sizeof events) < 0, "a FIFO was opened");
    std::cerr << failures;
    return failures.empty();
  };
  EXPECT_TRUE(InChild(check));
}

TEST_F(SystemTreeTest, MountTableThatIsAFifo) {
  Fifo("proc/self/mountinfo");
  EXPECT_TRUE(InChild([&] { return platform::MakeLinuxCardSource(Root())->Cards().empty(); }));
}

// Inputs without a bound: a mount table larger than any real one (a system of 50,000
// mounts has about 7 MB) and a udev record with a line of 1 MB are unreadable whole,
// never read in part: no card from the table's first line, no vendor cut from the line.
TEST_F(SystemTreeTest, InputsPastTheirLimitsAreUnreadableNeverHalfRead) {
  const std::string line = "36 22 8:17 / /media/user/STICK rw - vfat /dev/sdb1 rw\n";
  fs::path table = temp_.File("proc/self/mountinfo", line);
  temp_.Folder("media/user/STICK");
  EXPECT_EQ(platform::MakeLinuxCardSource(Root())->Cards().size(), 1u);
  fs::resize_file(table, platform::linux_source::kMountTableLimit + 1);  // sparse: the line, then zeros
  EXPECT_TRUE(platform::MakeLinuxCardSource(Root())->Cards().empty());
  fs::resize_file(table, platform::linux_source::kMountTableLimit);
  EXPECT_EQ(platform::MakeLinuxCardSource(Root())->Cards().size(), 1u) << "a table at the limit is read";

  fs::resize_file(table, line.size());
  const std::string usb = "sys/devices/pci0000:00/0000:00:14.0/usb1/1-2";
  Link("sys/dev/block/8:17", "/" + usb + "/1-2:1.0/host6/target6:0:0/6:0:0:0/block/sdb/sdb1");
  temp_.File(usb + "/1-2:1.0/host6/target6:0:0/6:0:0:0/block/sdb/sdb1/partition", "1\n");
  temp_.File(usb + "/idVendor", "0781\n");
  temp_.File(usb + "/manufacturer", "SanDisk\n");
  temp_.File(usb + "/serial", "4C530001\n");
  auto source = platform::MakeLinuxCardSource(Root());
  temp_.File("run/udev/data/b8:17", "E:ID_VENDOR=" + std::string(1024 * 1024, 'V') + "\nE:ID_SERIAL_SHORT=FROMUDEV\n");
  EXPECT_EQ(Identifiers(*source, CardNamed(*source, "STICK")), std::string("SanDisk4C530001") + std::string(3, '\0'));
  temp_.File("run/udev/data/b8:17", "E:ID_VENDOR=" + std::string(60, 'V') + "\nE:ID_SERIAL_SHORT=FROMUDEV\n");
  EXPECT_EQ(Identifiers(*source, CardNamed(*source, "STICK")), std::string(30, 'V') + "FROMUDEV" + std::string(3, '\0'))
      << "a record within the limit is read";
}

}  // namespace
}  // namespace hostile_test
