// The Linux card source over fixture trees (a mountinfo file, a sys/ tree, udev data and
// device images under a system root), alone and behind the storage operations.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/base/wide_text.h"
#include "platform/linux/linux_card_source.h"
#include "platform/storage/card_source.h"
#include "platform/storage_api.h"
#include "tests/support/scripted_card_source.h"

namespace {

std::string Fixture(const std::string &tree) {
  const char *top = std::getenv("MEMVISTA_SOURCE_DIR");
  return std::string(top != nullptr ? top : ".") + "/tests/linux/fixtures/" + tree;
}

// A copy of a fixture tree, as temp's "tree", that a test may change.
std::filesystem::path CopyOfFixture(const test_support::TempFolder &temp, const std::string &name) {
  std::filesystem::path tree = temp.path() / "tree";
  std::filesystem::copy(Fixture(name), tree,
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
  return tree;
}

// A copy of the sd_card tree whose card (the device 179:1) is mounted a second time, by
// the mountinfo line second, on /media/user/SDCOPY.
std::filesystem::path SdCardMountedTwice(const test_support::TempFolder &temp, const std::string &second) {
  std::filesystem::path tree = CopyOfFixture(temp, "sd_card");
  std::filesystem::create_directories(tree / "media/user/SDCOPY");
  temp.File("tree/proc/self/mountinfo",
            "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
            "36 22 179:1 / /media/user/SDCARD rw - vfat /dev/mmcblk0p1 rw\n" +
                second);
  return tree;
}

struct ExpectedCard {
  std::string name;
  std::string mountPoint;  // inside the tree
  bool system;
};

TEST(LinuxCardSource, FindsTheCardsOfEachTree) {
  struct Case {
    std::string tree;
    std::vector<ExpectedCard> cards;
  };
  const Case cases[] = {
      {"sd_card", {{"SDCARD", "/media/user/SDCARD", false}}},  // mmc bus, though not removable
      {"usb_stick", {{"My Stick", "/media/user/My Stick", false}}},
      {"usb_reader", {{"reader", "/mnt/reader", false}}},  // removable, outside the media folders
      {"fixed_disk", {}},                                  // fixed disk, proc, tmpfs, nfs, a hidden mount
      {"system_mount", {{"sdd1", "/", true}, {"efi", "/boot/efi", true}, {"DATA", "/media/user/DATA", false}}},
      {"name_collision",
       {{"CARD", "/media/a/CARD", false},
        {"CARD (3)", "/media/b/CARD", false},
        {"CARD (2)", "/media/c/CARD (2)", false},
        {"back\xE2\x88\x96slash", "/media/d/back\\slash", false}}},
      {"fat_image",
       {{"FATCARD", "/media/user/FATCARD", false},
        {"UDEVCARD", "/media/user/UDEVCARD", false},
        {"NOSERIAL", "/media/user/NOSERIAL", false}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tree);
    std::string root = Fixture(c.tree);
    std::vector<platform::CardEntry> cards = platform::MakeLinuxCardSource(root)->Cards();
    ASSERT_EQ(cards.size(), c.cards.size());
    for (std::size_t i = 0; i < cards.size(); ++i) {
      EXPECT_EQ(cards[i].name, c.cards[i].name);
      EXPECT_EQ(cards[i].mountPoint, c.cards[i].mountPoint == "/" ? root : root + c.cards[i].mountPoint);
      EXPECT_EQ(cards[i].system, c.cards[i].system);
    }
  }
}

// The disk sdx (8:32) in a tree's sysfs, with its partition sdx1 (8:33), whose removable
// attribute the caller writes; folders /mnt/x and /mnt/y to mount it on.
const std::string kDiskSdx = "sys/devices/virtual/block/sdx";

// The names of the cards a source reads now, in its order.
std::vector<std::string> CardNamesOf(platform::CardSource &source) {
  std::vector<std::string> names;
  for (const platform::CardEntry &card : source.Cards()) names.push_back(card.name);
  return names;
}

void AddDiskSdx(const test_support::TempFolder &tree) {
  tree.File(kDiskSdx + "/dev", "8:32\n");
  tree.File(kDiskSdx + "/sdx1/dev", "8:33\n");
  tree.File(kDiskSdx + "/sdx1/partition", "1\n");
  tree.Folder("sys/dev/block");
  std::filesystem::create_directory_symlink("../../devices/virtual/block/sdx/sdx1", tree.path() / "sys/dev/block/8:33");
  tree.Folder("mnt/x");
  tree.Folder("mnt/y");
}

// A disk outside the media folders is a card only while sysfs calls it removable. Each
// step writes the device's sysfs entry and the mount table; every change of the mounts
// must show, the replacement of a device on the same numbers included.
TEST(LinuxCardSource, FollowsEveryChangeOfTheMountTable) {
  test_support::TempFolder tree;
  AddDiskSdx(tree);
  const std::string &disk = kDiskSdx;
  const std::string root = "22 1 0:21 / / rw - tmpfs rootfs rw\n";
  auto mountOf = [](int id, const std::string &folder) {
    return std::to_string(id) + " 22 8:33 / " + folder + " rw,relatime - vfat /dev/sdx1 rw\n";
  };

  struct Step {
    const char *what;
    const char *removable;
    std::optional<std::string> mountTable;  // nothing: no mountinfo file
    std::vector<std::string> cards;
    bool newGeneration;  // of the mounts behind the cards
  };
  const Step steps[] = {
      {"a removable disk mounted", "1\n", root + mountOf(40, "/mnt/x"), {"x"}, true},
      {"the same table read again", "1\n", root + mountOf(40, "/mnt/x"), {"x"}, false},
      {"mounted on a second folder too", "1\n", root + mountOf(40, "/mnt/x") + mountOf(41, "/mnt/y"), {"x", "y"}, true},
      {"replaced by a fixed disk on the same numbers", "0\n", root + mountOf(42, "/mnt/x"), {}, true},
      {"a removable one again", "1\n", root + mountOf(43, "/mnt/x"), {"x"}, true},
      {"no mount table", "1\n", std::nullopt, {}, true},
      {"still none", "1\n", std::nullopt, {}, false},
      {"the mount table back", "1\n", root + mountOf(44, "/mnt/y"), {"y"}, true},
  };
  auto source = platform::MakeLinuxCardSource(tree.path().string());
  std::optional<std::uint64_t> generation = source->MountGeneration();
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    tree.File(disk + "/removable", step.removable);
    std::filesystem::remove(tree.path() / "proc/self/mountinfo");
    if (step.mountTable) tree.File("proc/self/mountinfo", *step.mountTable);
    EXPECT_EQ(CardNamesOf(*source), step.cards);
    ASSERT_TRUE(source->MountGeneration().has_value());
    EXPECT_EQ(source->MountGeneration() != generation, step.newGeneration);
    generation = source->MountGeneration();
  }
}

// Each card, the one asked for last among them, is found by its name in each new reading
// of the table, wherever that reading places it: its root is its own mount point's.
TEST(LinuxCardSource, FindsEachCardWhereverANewReadingPlacesIt) {
  test_support::TempFolder tree;
  AddDiskSdx(tree);
  tree.File(kDiskSdx + "/removable", "1\n");
  for (const char *name : {"x", "y", "z"}) tree.File(std::string("mnt/") + name + "/" + name + ".txt", name);
  const std::vector<std::vector<std::string>> readings = {{"x", "y"}, {"y", "z"}, {"z", "x", "y"}, {"y"}};
  auto source = platform::MakeLinuxCardSource(tree.path().string());
  int id = 40;
  for (const std::vector<std::string> &reading : readings) {
    std::string table = "22 1 0:21 / / rw - tmpfs rootfs rw\n";
    for (const std::string &name : reading) {
      table += std::to_string(id++) + " 22 8:33 / /mnt/" + name + " rw,relatime - vfat /dev/sdx1 rw\n";
    }
    std::filesystem::remove(tree.path() / "proc/self/mountinfo");
    tree.File("proc/self/mountinfo", table);
    std::vector<platform::CardEntry> cards = source->Cards();
    ASSERT_EQ(cards.size(), reading.size());
    // The last card first, then each in turn, the last one again at the end.
    std::vector<platform::CardEntry> asked(cards.rbegin(), cards.rend());
    asked.insert(asked.end(), cards.begin(), cards.end());
    for (const platform::CardEntry &card : asked) {
      SCOPED_TRACE(card.name + " of " + std::to_string(reading.size()));
      platform::CardRootFolder folder = source->OpenRoot(card);
      ASSERT_TRUE(folder.fd && *folder.fd);
      EXPECT_EQ(::faccessat(folder.fd->get(), (card.name + ".txt").c_str(), F_OK, 0), 0);
    }
  }
}

// A mount table that is a plain file is read again for every question, however it
// changes: written over in place (the same file, shorter or longer), replaced by another
// file renamed over it, or by a link to another file, whose text may change in turn.
TEST(LinuxCardSource, ReadsAPlainMountTableAgainHoweverItChanges) {
  test_support::TempFolder tree;
  AddDiskSdx(tree);
  tree.File(kDiskSdx + "/removable", "1\n");
  const std::string root = "22 1 0:21 / / rw - tmpfs rootfs rw\n";
  auto mountOf = [](int id, const std::string &folder) {
    return std::to_string(id) + " 22 8:33 / " + folder + " rw,relatime - vfat /dev/sdx1 rw\n";
  };
  const std::filesystem::path table = tree.path() / "proc/self/mountinfo";
  auto writeOver = [](const std::filesystem::path &file, const std::string &text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  };
  enum class How { kInPlace, kRenamedOver, kLinkedTo, kLinkTargetWritten };
  struct Step {
    const char *what;
    How how;
    std::string text;
    std::vector<std::string> cards;
  };
  const Step steps[] = {
      {"the first text", How::kInPlace, root + mountOf(40, "/mnt/x") + mountOf(41, "/mnt/y"), {"x", "y"}},
      {"a shorter text written over it", How::kInPlace, root + mountOf(42, "/mnt/y"), {"y"}},
      {"a longer text written over it",
       How::kInPlace,
       root + mountOf(43, "/mnt/x") + mountOf(44, "/mnt/y"),
       {"x", "y"}},
      {"another file renamed over it", How::kRenamedOver, root + mountOf(45, "/mnt/x"), {"x"}},
      {"a link to another file in its place", How::kLinkedTo, root + mountOf(46, "/mnt/y"), {"y"}},
      {"the link's target written over", How::kLinkTargetWritten, root, {}},
  };
  tree.Folder("proc/self");
  auto source = platform::MakeLinuxCardSource(tree.path().string());
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    switch (step.how) {
      case How::kInPlace:
        writeOver(table, step.text);
        break;
      case How::kRenamedOver:
        writeOver(tree.path() / "proc/self/next", step.text);
        std::filesystem::rename(tree.path() / "proc/self/next", table);
        break;
      case How::kLinkedTo:
        writeOver(tree.path() / "proc/other", step.text);
        std::filesystem::remove(table);
        std::filesystem::create_symlink("../other", table);
        break;
      case How::kLinkTargetWritten:
        writeOver(tree.path() / "proc/other", step.text);
        break;
    }
    EXPECT_EQ(CardNamesOf(*source), step.cards);
  }
}

// A mount on a card's folder hides the card, whatever it is: also one that can never be a
// card itself (a tmpfs, a fixed disk), which the reading of the table passes over without
// parsing it. Only a later mount hides an earlier one.
TEST(LinuxCardSource, AnyLaterMountOnACardsFolderHidesTheCard) {
  test_support::TempFolder tree;
  AddDiskSdx(tree);
  tree.File(kDiskSdx + "/removable", "1\n");
  tree.File("sys/devices/virtual/block/sda/dev", "8:0\n");
  tree.File("sys/devices/virtual/block/sda/removable", "0\n");
  std::filesystem::create_directory_symlink("../../devices/virtual/block/sda", tree.path() / "sys/dev/block/8:0");
  tree.Folder("mnt/x y");
  const std::string root = "22 1 0:21 / / rw - tmpfs rootfs rw\n";
  const std::string card = "40 22 8:33 / /mnt/x rw,relatime - vfat /dev/sdx1 rw\n";
  const std::string spaced = "41 22 8:33 / /mnt/x\\040y rw,relatime - vfat /dev/sdx1 rw\n";
  const std::string tmpfsOnX = "50 40 0:44 / /mnt/x rw - tmpfs tmpfs rw\n";
  const std::string fixedOnSpaced = "51 41 8:0 / /mnt/x\\040y rw - ext4 /dev/sda rw\n";
  // Below the media folder a tmpfs is parsed too (it may be a card there), and judged not one.
  tree.Folder("media/c");
  const std::string cardOnMedia = "42 22 8:33 / /media/c rw - vfat /dev/sdx1 rw\n";
  const std::string tmpfsOnMedia = "52 42 0:45 / /media/c rw - tmpfs tmpfs rw\n";
  struct Case {
    const char *what;
    std::string table;
    std::vector<std::string> cards;
  };
  const Case cases[] = {
      {"the cards alone", root + card + spaced, {"x", "x y"}},
      {"a tmpfs over one", root + card + spaced + tmpfsOnX, {"x y"}},
      {"a fixed disk over the one whose folder the table escapes", root + card + spaced + fixedOnSpaced, {"x"}},
      {"a tmpfs mounted before the card", root + tmpfsOnX + card, {"x"}},
      {"a tmpfs between the card and its own remount", root + card + tmpfsOnX + card, {"x"}},
      {"two tmpfs over the card, then the card again", root + card + tmpfsOnX + tmpfsOnX + card, {"x"}},
      {"the card again after a tmpfs, and a tmpfs over that one", root + card + tmpfsOnX + card + tmpfsOnX, {}},
      {"a tmpfs over a card below the media folder", root + cardOnMedia + tmpfsOnMedia, {}},
      {"the card below the media folder over that tmpfs", root + cardOnMedia + tmpfsOnMedia + cardOnMedia, {"c"}},
      {"a tmpfs again over that one", root + cardOnMedia + tmpfsOnMedia + cardOnMedia + tmpfsOnMedia, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    tree.File("proc/self/mountinfo", c.table);
    EXPECT_EQ(CardNamesOf(*platform::MakeLinuxCardSource(tree.path().string())), c.cards);
  }
}

// Outside the media folders each line is judged by its own device, whatever device the
// line before it was on: a removable disk's partition (8:33) and a fixed disk (8:0) of
// the same major number, in runs of one device and taking turns.
TEST(LinuxCardSource, JudgesEachLineByItsOwnDevice) {
  test_support::TempFolder tree;
  AddDiskSdx(tree);
  tree.File(kDiskSdx + "/removable", "1\n");
  tree.File("sys/devices/virtual/block/sda/dev", "8:0\n");
  tree.File("sys/devices/virtual/block/sda/removable", "0\n");
  std::filesystem::create_directory_symlink("../../devices/virtual/block/sda", tree.path() / "sys/dev/block/8:0");
  for (const char *folder : {"mnt/a", "mnt/b"}) tree.Folder(folder);
  const std::string root = "22 1 0:21 / / rw - tmpfs rootfs rw\n";
  auto on = [](int id, const char *device, const char *folder) {
    return std::to_string(id) + " 22 " + device + " / " + folder + " rw - ext4 /dev/d rw\n";
  };
  struct Case {
    const char *what;
    std::string table;
    std::vector<std::string> cards;
  };
  const Case cases[] = {
      {"taking turns, the fixed disk first",
       root + on(40, "8:0", "/mnt/a") + on(41, "8:33", "/mnt/x") + on(42, "8:0", "/mnt/b") + on(43, "8:33", "/mnt/y"),
       {"x", "y"}},
      {"taking turns, the removable one first",
       root + on(40, "8:33", "/mnt/x") + on(41, "8:0", "/mnt/a") + on(42, "8:33", "/mnt/y") + on(43, "8:0", "/mnt/b"),
       {"x", "y"}},
      {"in runs",
       root + on(40, "8:0", "/mnt/a") + on(41, "8:0", "/mnt/b") + on(42, "8:33", "/mnt/x") + on(43, "8:33", "/mnt/y") +
           on(44, "0:50", "/mnt/a") + on(45, "8:0", "/mnt/b"),
       {"x", "y"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    tree.File("proc/self/mountinfo", c.table);
    EXPECT_EQ(CardNamesOf(*platform::MakeLinuxCardSource(tree.path().string())), c.cards);
  }
}

platform::CardEntry CardNamed(platform::CardSource &source, const std::string &name) {
  for (const platform::CardEntry &card : source.Cards()) {
    if (card.name == name) return card;
  }
  ADD_FAILURE() << "no card " << name;
  return {};
}

TEST(LinuxCardSource, VolumeSerialFromUdevThenBlkid) {
  struct Case {
    std::string tree;
    std::string card;
    std::optional<DWORD> serial;
  };
  const Case cases[] = {
      {"sd_card", "SDCARD", 0x1234ABCD},        // udev, FAT form
      {"usb_stick", "My Stick", 0x89ABCDEF},    // udev, NTFS form: the low 32 bits
      {"fat_image", "FATCARD", 0xCAFE1234},     // libblkid on the image
      {"fat_image", "UDEVCARD", 0x00000001},    // the udev database comes first
      {"fat_image", "NOSERIAL", std::nullopt},  // no udev entry, no readable device
      {"usb_reader", "reader", std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tree + " " + c.card);
    auto source = platform::MakeLinuxCardSource(Fixture(c.tree));
    EXPECT_EQ(source->VolumeSerial(CardNamed(*source, c.card)), c.serial);
  }
}

std::string RecordText(const std::vector<BYTE> &record) {
  return std::string(record.begin() + sizeof(STORAGE_IDENTIFICATION), record.end());
}

// The record each device gives, asked through the two-step protocol.
TEST(LinuxCardSource, StorageIdentificationOfEachDevice) {
  struct Case {
    std::string tree;
    std::string card;
    bool supported;
    DWORD flags;
    DWORD manufacturerOffset;
    DWORD serialOffset;
    std::string identifiers;  // the bytes after the header
  };
  const Case cases[] = {
      {"sd_card", "SDCARD", true, 0, 16, 18, "030012ABCD"},
      {"usb_stick", "My Stick", true, 0, 16, 23, "SanDisk4C530001230101111384"},
      // sysfs texts; a two-byte vendor and a short serial stay texts
      {"usb_reader", "reader", true, 0, 16, 19, std::string("HP\0A1B2\0\0\0\0\0\0\0", 14)},
      {"system_mount", "DATA", false, 0, 0, 0, ""},    // USB by its path, but no identity texts
      {"name_collision", "CARD", false, 0, 0, 0, ""},  // no device in sysfs
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tree + " " + c.card);
    auto source = platform::MakeLinuxCardSource(Fixture(c.tree));
    platform::CardEntry card = CardNamed(*source, c.card);
    STORAGE_IDENTIFICATION header{};
    platform::DriverAnswer first = source->DeviceRequest(
        card, IOCTL_DISK_GET_STORAGEID, std::span<BYTE>(reinterpret_cast<BYTE *>(&header), sizeof header));
    EXPECT_EQ(first.result, FALSE);
    if (!c.supported) {
      EXPECT_NE(first.lastError, ERROR_INSUFFICIENT_BUFFER);
      continue;
    }
    ASSERT_EQ(first.lastError, ERROR_INSUFFICIENT_BUFFER);
    ASSERT_EQ(header.dwSize, 16 + c.identifiers.size());
    std::vector<BYTE> record(header.dwSize);
    platform::DriverAnswer second = source->DeviceRequest(card, IOCTL_DISK_GET_STORAGEID, record);
    EXPECT_EQ(second.result, TRUE);
    EXPECT_EQ(second.returned, header.dwSize);
    STORAGE_IDENTIFICATION full{};
    std::memcpy(&full, record.data(), sizeof full);
    EXPECT_EQ(full.dwFlags, c.flags);
    EXPECT_EQ(full.dwManufactureIDOffset, c.manufacturerOffset);
    EXPECT_EQ(full.dwSerialNumOffset, c.serialOffset);
    EXPECT_EQ(RecordText(record), c.identifiers);
    EXPECT_EQ(source->DeviceRequest(card, 0x12345, record).lastError, ERROR_NOT_SUPPORTED);
  }
}

// The identification comes in two steps. The second delivers the record whose size the
// first reported, even when the card's files change in between; any other request, an
// enumeration between the steps included, reads the device afresh.
TEST(LinuxCardSource, DeliversTheRecordTheFirstStepMeasured) {
  test_support::TempFolder temp;
  std::filesystem::path tree = CopyOfFixture(temp, "sd_card");
  const std::string serial = "sys/devices/platform/sdhci.0/mmc_host/mmc0/mmc0:0001/serial";
  struct Case {
    const char *between;
    bool enumerate;
    std::string delivered;
  } const cases[] = {
      {"nothing", false, "030012ABCD"},
      {"an enumeration", true, "030012ABCE"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.between);
    auto source = platform::MakeLinuxCardSource(tree.string());
    temp.File("tree/" + serial, "0x0012abcd\n");
    platform::CardEntry card = CardNamed(*source, "SDCARD");
    STORAGE_IDENTIFICATION header{};
    platform::DriverAnswer first = source->DeviceRequest(
        card, IOCTL_DISK_GET_STORAGEID, std::span<BYTE>(reinterpret_cast<BYTE *>(&header), sizeof header));
    ASSERT_EQ(first.lastError, ERROR_INSUFFICIENT_BUFFER);
    temp.File("tree/" + serial, "0x0012abce\n");
    if (c.enumerate) source->Cards();

    std::vector<BYTE> record(header.dwSize);
    ASSERT_EQ(source->DeviceRequest(card, IOCTL_DISK_GET_STORAGEID, record).result, TRUE);
    EXPECT_EQ(RecordText(record), c.delivered);
    ASSERT_EQ(source->DeviceRequest(card, IOCTL_DISK_GET_STORAGEID, record).result, TRUE);
    EXPECT_EQ(RecordText(record), c.delivered) << "a request of its own in the same enumeration gives the same record";
    source->Cards();
    ASSERT_EQ(source->DeviceRequest(card, IOCTL_DISK_GET_STORAGEID, record).result, TRUE);
    EXPECT_EQ(RecordText(record), "030012ABCE") << "the next enumeration reads the card again";
  }
}

// Two mounts of one device share its facts, read once for each enumeration: a udev entry
// rewritten between the questions about the two cards changes neither answer until the
// next enumeration.
TEST(LinuxCardSource, ReadsADevicesFactsOncePerEnumerationForAllItsMounts) {
  test_support::TempFolder temp;
  std::filesystem::path tree =
      SdCardMountedTwice(temp, "37 22 179:1 /DCIM /media/user/SDCOPY rw - vfat /dev/mmcblk0p1 rw\n");
  const std::string udev = "tree/run/udev/data/b179:1";
  auto source = platform::MakeLinuxCardSource(tree.string());
  platform::CardEntry first = CardNamed(*source, "SDCARD");
  platform::CardEntry second = CardNamed(*source, "SDCOPY");
  source->Cards();
  EXPECT_EQ(source->VolumeSerial(first), 0x1234ABCDu);
  temp.File(udev, "E:ID_FS_UUID=5678-EF01\n");
  EXPECT_EQ(source->VolumeSerial(second), 0x1234ABCDu) << "the device's entry was read for the first mount";
  EXPECT_EQ(source->VolumeSerial(first), 0x1234ABCDu);
  source->Cards();
  EXPECT_EQ(source->VolumeSerial(second), 0x5678EF01u) << "an enumeration reads the device's facts again";
  EXPECT_EQ(source->VolumeSerial(first), 0x5678EF01u);
}

// Each mount of a device is described as its own (mount point, source, type, read-only
// mark) beside what the device gives all of them, which is read once for each
// enumeration: a udev entry rewritten between the two descriptions changes neither until
// the next enumeration.
TEST(LinuxCardSource, DescribesEachMountOfADeviceAsItsOwn) {
  test_support::TempFolder temp;
  std::filesystem::path tree =
      SdCardMountedTwice(temp, "37 22 179:1 /DCIM /media/user/SDCOPY ro - msdos /dev/mmcblk0 rw\n");
  struct Expected {
    const char *name;
    const char *mountPoint;
    const char *device;
    const char *fsType;
    bool readOnly;
  } const cards[] = {
      {"SDCARD", "/media/user/SDCARD", "/dev/mmcblk0p1", "vfat", false},
      {"SDCOPY", "/media/user/SDCOPY", "/dev/mmcblk0", "msdos", true},
  };
  auto source = platform::MakeLinuxCardSource(tree.string());
  for (const char *uuid : {"1234-ABCD", "5678-EF01"}) {
    SCOPED_TRACE(uuid);
    source->Cards();
    for (const Expected &card : cards) {
      SCOPED_TRACE(card.name);
      std::optional<platform::linux_source::CardDescription> description = source->Describe(card.name);
      ASSERT_TRUE(description.has_value());
      EXPECT_EQ(description->mountPoint, card.mountPoint);
      EXPECT_EQ(description->device, card.device);
      EXPECT_EQ(description->fsType, card.fsType);
      EXPECT_EQ(description->readOnly, card.readOnly);
      EXPECT_EQ(description->uuid, uuid);
      EXPECT_EQ(description->bus, "mmc");
      EXPECT_TRUE(description->registers.has_value());
      temp.File("tree/run/udev/data/b179:1", "E:ID_FS_UUID=5678-EF01\n");
    }
  }
}

// A card's description is made of its mount's own parts (mount point, source, type, the
// read-only mark) and every other part of the description its device gave.
TEST(CardDescription, TakesTheMountsOwnPartsAndEveryOtherPartOfItsDevices) {
  platform::linux_source::MountRecord mount;
  mount.target = "/media/user/SDCOPY";
  mount.source = "/dev/mmcblk0";
  mount.fsType = "msdos";
  mount.readOnly = true;
  platform::linux_source::CardDescription device;
  device.mountPoint = "/media/user/SDCARD";
  device.device = "/dev/mmcblk0p1";
  device.fsType = "vfat";
  device.label = "HOLIDAY";
  device.uuid = "1234-ABCD";
  device.bus = "usb";
  device.removable = true;
  device.registers.emplace().type = "SD";
  device.usb.emplace().vendorId = 0x0781;
  device.space = platform::FreeSpace{1024, 4096};

  const platform::linux_source::CardDescription card(mount, device);
  EXPECT_EQ(card.mountPoint, "/media/user/SDCOPY");
  EXPECT_EQ(card.device, "/dev/mmcblk0");
  EXPECT_EQ(card.fsType, "msdos");
  EXPECT_TRUE(card.readOnly);
  EXPECT_EQ(card.label, "HOLIDAY");
  EXPECT_EQ(card.uuid, "1234-ABCD");
  EXPECT_EQ(card.bus, "usb");
  EXPECT_EQ(card.removable, true);
  EXPECT_EQ(card.registers, device.registers);
  ASSERT_TRUE(card.usb.has_value());
  EXPECT_EQ(card.usb->vendorId, 0x0781u);
  ASSERT_TRUE(card.space.has_value());
  EXPECT_EQ(card.space->availableToCaller, 1024u);
  EXPECT_EQ(card.space->total, 4096u);
}

// What libblkid finds on a device (a card with no udev entry) is probed once for its
// serial and its names, and stands while the mount table reads the same; a file system
// made anew is mounted anew, and that mount is probed again.
TEST(LinuxCardSource, ProbesAFileSystemAgainForEachNewMount) {
  test_support::TempFolder temp;
  std::filesystem::path tree = CopyOfFixture(temp, "fat_image");
  auto mountTable = [&](int id) {
    temp.File("tree/proc/self/mountinfo",
              std::to_string(id) + " 22 8:65 / /media/user/FATCARD rw,relatime - vfat /dev/sde1 rw\n");
  };
  // The volume serial of a FAT12 boot sector, little-endian at offset 39.
  auto formatAnew = [&] {
    std::fstream image(tree / "dev/sde1", std::ios::binary | std::ios::in | std::ios::out);
    image.seekp(39);
    image.write("\x01\xEF\x78\x56", 4);
  };
  auto serialAndUuid = [](platform::DescribingCardSource &source) {
    platform::CardEntry card = CardNamed(source, "FATCARD");
    std::optional<DWORD> serial = source.VolumeSerial(card);
    std::optional<platform::linux_source::CardDescription> description = source.Describe("FATCARD");
    return std::pair{serial, description ? description->uuid : std::nullopt};
  };
  using Answer = std::pair<std::optional<DWORD>, std::optional<std::string>>;
  mountTable(60);
  auto source = platform::MakeLinuxCardSource(tree.string());
  EXPECT_EQ(serialAndUuid(*source), (Answer{0xCAFE1234, "CAFE-1234"}));
  formatAnew();
  EXPECT_EQ(serialAndUuid(*source), (Answer{0xCAFE1234, "CAFE-1234"})) << "the same mounts";
  mountTable(63);
  EXPECT_EQ(serialAndUuid(*source), (Answer{0x5678EF01, "5678-EF01"})) << "mounted anew";
}

// The storage operations over the Linux source: what the program does for one card.
TEST(LinuxCardSource, BehindTheStorageOperations) {
  std::string root = Fixture("sd_card");
  platform::UseCardSource(platform::MakeLinuxCardSource(root));
  WIN32_FIND_DATAW data{};
  HANDLE enumeration = FindFirstFlashCard(&data);
  ASSERT_NE(enumeration, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::u16string(data.cFileName), u"SDCARD");
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(FindNextFlashCard(enumeration, &data), FALSE);
  EXPECT_EQ(FindClose(enumeration), TRUE);

  HANDLE volume = CreateFileW(u"\\SDCARD\\Vol:", 0, 3, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(volume, INVALID_HANDLE_VALUE);
  ULARGE_INTEGER available{}, total{};
  ASSERT_EQ(GetDiskFreeSpaceExW(u"\\SDCARD\\Vol:", &available, &total, nullptr), TRUE);
  struct statvfs figures {};
  ASSERT_EQ(::statvfs((root + "/media/user/SDCARD").c_str(), &figures), 0);
  EXPECT_EQ(total.QuadPart, ULONGLONG{figures.f_blocks} * figures.f_frsize);

  HANDLE listing = FindFirstFileW(u"\\SDCARD\\*.*", &data);
  ASSERT_NE(listing, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::u16string(data.cFileName), u"DCIM");
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(FindClose(listing), TRUE);
  HANDLE file = CreateFileW(u"\\SDCARD\\DCIM\\photo.jpg", 0, 3, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  BY_HANDLE_FILE_INFORMATION info{};
  ASSERT_EQ(GetFileInformationByHandle(file, &info), TRUE);
  EXPECT_EQ(info.dwVolumeSerialNumber, 0x1234ABCDu);
  EXPECT_EQ(CloseHandle(file), TRUE);

  STORAGE_IDENTIFICATION header{};
  DWORD returned = 0;
  EXPECT_EQ(DeviceIoControl(volume, IOCTL_DISK_GET_STORAGEID, nullptr, 0, &header, 16, &returned, nullptr), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  std::vector<BYTE> record(header.dwSize);
  EXPECT_EQ(
      DeviceIoControl(volume, IOCTL_DISK_GET_STORAGEID, nullptr, 0, record.data(), header.dwSize, &returned, nullptr),
      TRUE);
  EXPECT_EQ(returned, header.dwSize);
  EXPECT_EQ(RecordText(record), "030012ABCD");
  EXPECT_EQ(CloseHandle(volume), TRUE);
  platform::UseCardSource(nullptr);
}

}  // namespace
