// The Linux source's readers of system texts: mount table, udev database, sysfs values,
// volume serials, identification records, card rules and paths under a system root.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/base/path_resolver.h"
#include "platform/base/small_file.h"
#include "platform/base/wide_text.h"
#include "platform/base/windows_1252.h"
#include "platform/linux/card_rules.h"
#include "platform/linux/mount_table.h"
#include "platform/linux/storage_id_record.h"
#include "platform/linux/sysfs_device.h"
#include "platform/linux/system_files.h"
#include "platform/linux/udev_database.h"
#include "platform/linux/volume_serial.h"
#include "tests/linux/identity_texts.h"
#include "tests/support/scripted_card_source.h"

namespace {

using namespace platform::linux_source;
using platform::UnderRoot;

// A path of the system under root resolved as that system would, through the resolver
// (the kernel's openat2 first) and through the step-by-step walk alone.
std::optional<std::string> ResolveInsideRoot(const std::string &root, std::string_view path) {
  return platform::RootResolver(root).Resolve(path);
}

std::optional<std::string> ResolveLinkInsideRoot(const std::string &root, std::string_view path) {
  return platform::RootResolver(root).ResolveLink(path);
}

// The same for a link of the system's /sys/dev/block, read in that folder.
std::optional<std::string> ResolveLinkInFolderInsideRoot(const std::string &root, std::string_view name) {
  platform::RootResolver resolver(root);
  platform::UniqueFd block = resolver.OpenFolder("/sys/dev/block");
  if (!block) return std::nullopt;
  return resolver.ResolveLinkIn(block.get(), "/sys/dev/block", name);
}

std::optional<std::string> WalkInsideRoot(const std::string &root, std::string_view path) {
  platform::UniqueFd top(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!top) return std::nullopt;
  platform::Resolved walked =
      platform::WalkBelow(top.get(), path, O_PATH, platform::Resolve::kInRoot | platform::Resolve::kReportPath);
  if (!walked.fd) return std::nullopt;
  return UnderRoot(root, walked.inside);
}

std::string Repeated(const std::string &piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(FoldVolumeSerial, FoldsEachFormTo32Bits) {
  struct Case {
    std::string uuid;
    std::optional<DWORD> serial;
  };
  const Case cases[] = {
      {"1234-ABCD", 0x1234ABCD},  // FAT, exFAT
      {"cafe-1234", 0xCAFE1234},
      {"0123456789ABCDEF", 0x89ABCDEF},                      // NTFS: the low 32 bits
      {"8f3a1c2e-1b2c-4d5e-9f00-112233445566", 0x8F3A1C2E},  // 128-bit UUID: the first 32
      {"00000000", 0x00000000},
      {"", std::nullopt},
      {"1234-ABC", std::nullopt},
      {"1234-ABCG", std::nullopt},
      {"2020-01-01-12-00-00-00", std::nullopt},  // an ISO 9660 date, 16 digits
      {"12345678-1234", std::nullopt},
      {"8f3a1c2e1b2c4d5e9f00112233445566", std::nullopt},
      {"1234 ABCD", std::nullopt},
  };
  for (const Case &c : cases) EXPECT_EQ(FoldVolumeSerial(c.uuid), c.serial) << c.uuid;
}

TEST(ParseSysfsHex, ReadsKernelHexTexts) {
  struct Case {
    std::string text;
    std::optional<std::uint32_t> value;
  };
  const Case cases[] = {{"0x000003\n", 3},        {"0x0012abcd", 0x0012ABCD},    {"0XFF", 0xFF},
                        {"ffffffff", 0xFFFFFFFF}, {"0x100000000", std::nullopt}, {"", std::nullopt},
                        {"0x", std::nullopt},     {"0x12 34", std::nullopt},     {"-1", std::nullopt}};
  for (const Case &c : cases) EXPECT_EQ(ParseSysfsHex(c.text), c.value) << c.text;
}

std::string Identifiers(const std::vector<BYTE> &record) {
  return std::string(record.begin() + sizeof(STORAGE_IDENTIFICATION), record.end());
}

STORAGE_IDENTIFICATION HeaderOf(const std::vector<BYTE> &record) {
  STORAGE_IDENTIFICATION header{};
  std::memcpy(&header, record.data(), sizeof header);
  return header;
}

TEST(StorageIdRecord, IdentityOfEachDeviceKind) {
  struct Case {
    const char *what;
    IdentityTexts texts;
    std::optional<std::pair<std::string, std::string>> identity;
  };
  auto mmc = linux_test::MmcTexts;
  auto usb = [](bool onUsb, std::string manufacturer, std::string serial, std::string_view udev) {
    IdentityTexts texts = linux_test::UsbTexts(std::move(manufacturer), std::move(serial));
    texts.usb = onUsb;
    texts.udev = ParseUdevProperties(udev);
    return texts;
  };
  IdentityTexts neither = mmc("0x03", "0x1");
  neither.mmc = false;
  neither.usbManufacturer = "M";
  neither.usbSerial = "S";
  neither.udev = ParseUdevProperties("E:ID_VENDOR=X");
  const Case cases[] = {
      {"mmc", mmc("0x000003\n", "0x0012abcd\n"), std::pair{"03", "0012ABCD"}},
      {"mmc, manfid too wide", mmc("0x000103", "0x1"), std::pair{"", "00000001"}},
      {"mmc, nothing readable", mmc("", "garbage"), std::nullopt},
      {"usb, udev first", usb(true, "Sysfs Maker", "SYSFS1", "E:ID_VENDOR=Kingston\nE:ID_SERIAL_SHORT=ABC123XYZ0000"),
       std::pair{"Kingston", "ABC123XYZ0000"}},
      {"usb, sysfs for what udev lacks", usb(true, "  Maker  \n", "S1\n", "E:ID_VENDOR= \n"), std::pair{"Maker", "S1"}},
      {"usb by udev's bus", usb(false, "", "", "E:ID_BUS=usb\nE:ID_VENDOR=Generic"), std::pair{"Generic", ""}},
      {"usb, nothing", usb(true, "", "", ""), std::nullopt},
      {"neither bus", neither, std::nullopt},
  };
  for (const Case &c : cases) {
    std::optional<CardIdentity> identity = IdentityOf(c.texts);
    ASSERT_EQ(identity.has_value(), c.identity.has_value()) << c.what;
    if (!identity) continue;
    EXPECT_EQ(identity->manufacturer, c.identity->first) << c.what;
    EXPECT_EQ(identity->serial, c.identity->second) << c.what;
    EXPECT_EQ(identity->numbers, c.texts.mmc) << c.what;
  }
}

TEST(StorageIdRecord, LayoutFlagsAndTextsThatStayTexts) {
  struct Case {
    CardIdentity identity;
    DWORD flags;
    DWORD manufacturerOffset;
    DWORD serialOffset;
    std::string identifiers;
  };
  const Case cases[] = {
      {{"03", "0012ABCD", true}, 0, 16, 18, "030012ABCD"},  // hex digits read as numbers
      {{"HP", "4C530001230101111384", false}, 0, 16, 19, std::string("HP\0", 3) + "4C530001230101111384"},
      {{"Kingston", "12345", false}, 0, 16, 24, std::string("Kingston12345\0\0\0\0\0\0", 19)},
      {{"Kingston", "0123456789A", false}, 0, 16, 24, "Kingston0123456789A"},  // 11 bytes: already a text
      {{"", "0012ABCD", true}, MANUFACTUREID_INVALID, 0, 16, "0012ABCD"},
      {{"03", "", true}, SERIALNUM_INVALID, 16, 0, "03"},
      {{std::string(40, 'v'), std::string(40, 's'), false}, 0, 16, 46, std::string(30, 'v') + std::string(30, 's')},
      // UTF-8 texts of the system become one Windows-1252 byte a character, "?" where
      // that code page has none or the bytes are no UTF-8; lengths count those bytes.
      {{"\xc3\x9c"
        "bertr\xc3\xa4ger GmbH",
        "Nr\xe2\x82\xac\xe2\x80\x93"
        "5",
        false},
       0,
       16,
       31,
       std::string("\xdc"
                   "bertr\xe4ger GmbH"
                   "Nr\x80\x96"
                   "5\0\0\0\0\0\0",
                   26)},
      {{"\xc3\x9c"
        "b",
        "\xe4\xb8\xad\xe6\x96\x87", false},
       0,
       16,
       19,
       std::string("\xdc"
                   "b\0"
                   "??\0\0\0\0\0\0\0\0\0",
                   14)},  // two characters each: texts
      {{"A\xff\xc3"
        "B\xf0\x9f\x98\x80",
        "\xc2\x80\xc2\x81\xed\xa0\x80"
        "x",
        false},
       0,
       16,
       21,
       std::string("A??B?"
                   "???"
                   "??x\0\0\0\0\0",
                   16)},  // bad bytes, an emoji, C1 controls, a surrogate
      {{Repeated("\xc3\xa9", 40), Repeated("\xe2\x80\x9c", 40), false},
       0,
       16,
       46,
       std::string(30, '\xe9') + std::string(30, '\x93')},  // cut at 30 characters, never inside one
  };
  for (const Case &c : cases) {
    std::vector<BYTE> record = BuildStorageIdRecord(c.identity);
    STORAGE_IDENTIFICATION header = HeaderOf(record);
    SCOPED_TRACE(c.identity.manufacturer + "/" + c.identity.serial);
    EXPECT_EQ(header.dwSize, record.size());
    EXPECT_EQ(header.dwFlags, c.flags);
    EXPECT_EQ(header.dwManufactureIDOffset, c.manufacturerOffset);
    EXPECT_EQ(header.dwSerialNumOffset, c.serialOffset);
    EXPECT_EQ(Identifiers(record), c.identifiers);
  }
}

TEST(Windows1252, EveryCharacterOfTheCodePageBecomesItsByte) {
  std::string latin1;  // U+00A0..U+00FF in UTF-8, and the bytes they become
  std::string bytes;
  for (char32_t code = 0xA0; code <= 0xFF; ++code) {
    AppendUtf8(latin1, code);
    bytes += static_cast<char>(code);
  }
  EXPECT_EQ(platform::Utf8ToWindows1252(latin1), bytes);
  EXPECT_EQ(platform::Utf8ToWindows1252(" ~\x7f"), " ~\x7f");
  // The 27 characters of bytes 0x80..0x9F, from the euro sign to Y with diaeresis.
  EXPECT_EQ(
      platform::Utf8ToWindows1252(
          "\xe2\x82\xac\xe2\x80\x9a\xc6\x92\xe2\x80\x9e\xe2\x80\xa6\xe2\x80\xa0\xe2\x80\xa1\xcb\x86\xe2\x80\xb0\xc5\xa0"
          "\xe2\x80\xb9\xc5\x92\xc5\xbd\xe2\x80\x98\xe2\x80\x99\xe2\x80\x9c\xe2\x80\x9d\xe2\x80\xa2\xe2\x80\x93\xe2\x80"
          "\x94\xcb\x9c\xe2\x84\xa2\xc5\xa1\xe2\x80\xba\xc5\x93\xc5\xbe\xc5\xb8"),
      "\x80\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b\x8c\x8e\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9a\x9b\x9c\x9e\x9f");
  // Characters the code page lacks, C1 controls among them, and bytes that are no UTF-8.
  EXPECT_EQ(platform::Utf8ToWindows1252("\xc2\x81\xc5\x81\xe2\x82\xad\xf0\x9f\x98\x80|\x80|\xc3|\xe2\x82|\xc0\xaf"),
            "????|?|?|??|??");
}

TEST(UdevDatabase, ReadsPropertyLines) {
  UdevProperties properties = ParseUdevProperties(
      "S:disk/by-uuid/1234-ABCD\nE:ID_FS_UUID=1234-ABCD\r\nE:ID_VENDOR=Old\nE:ID_VENDOR=New\nE:EMPTY=\n"
      "E:=nokey\nE:NOEQUALS\nI:12345\nE:ID_MODEL=A=B");
  EXPECT_EQ(PropertyOf(properties, "ID_FS_UUID"), "1234-ABCD");
  EXPECT_EQ(PropertyOf(properties, "ID_VENDOR"), "New");
  EXPECT_EQ(PropertyOf(properties, "ID_MODEL"), "A=B");
  EXPECT_EQ(PropertyOf(properties, "EMPTY"), std::nullopt);
  EXPECT_EQ(PropertyOf(properties, "NOEQUALS"), std::nullopt);
  EXPECT_EQ(PropertyOf(properties, "disk/by-uuid/1234-ABCD"), std::nullopt);
  EXPECT_EQ(properties.size(), 4u);  // ID_FS_UUID, ID_VENDOR, EMPTY, ID_MODEL
}

TEST(MountTable, ParsesMountinfoWithEscapes) {
  std::vector<MountRecord> mounts = ParseMountInfo(
      "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
      "this line is not a mount\n"
      "40 22 8:17 / /media/user/My\\040Stick rw shared:95 - vfat /dev/sdb1 rw\n"
      "41 22 0:40 / /media/ram rw shared:21 - tmpfs tmpfs rw\n"
      "42 22 0:41 / /mnt/share rw - nfs4 server:/export rw\n");
  ASSERT_EQ(mounts.size(), 4u);
  EXPECT_EQ(mounts[1].target, "/media/user/My Stick");
  EXPECT_EQ(mounts[1].source, "/dev/sdb1");
  EXPECT_EQ(mounts[1].fsType, "vfat");
  EXPECT_EQ(mounts[1].major, 8u);
  EXPECT_EQ(mounts[1].minor, 17u);
  EXPECT_FALSE(mounts[1].pseudo);
  EXPECT_TRUE(mounts[2].pseudo);
  EXPECT_TRUE(mounts[3].network);
  EXPECT_TRUE(ParseMountInfo("").empty());
  EXPECT_TRUE(ParseMountInfo("garbage\n\n\x01\x02").empty());
}

// A mount is read-only where "ro" stands among its own options or among its file
// system's, wherever it stands in them; an option that only begins with "ro" is another.
TEST(MountTable, ReadOnlyFromTheMountsOptionsOrItsFileSystems) {
  struct Case {
    const char *mountOptions;
    const char *fileSystemOptions;
    bool readOnly;
  };
  const Case cases[] = {
      {"rw,relatime", "rw", false},
      {"ro", "rw", true},
      {"ro,nosuid,nodev,relatime", "rw", true},
      {"rw,nosuid,ro", "rw", true},
      {"rw,relatime", "ro", true},
      {"rw,relatime", "rw,errors=remount-ro", false},
      {"rw,relatime", "errors=continue,ro,data=ordered", true},
      {"rw,rootcontext=x", "rw,root=y", false},
      {"rw", "rw,ro=1", true},
  };
  for (const Case &c : cases) {
    std::string line =
        std::string("40 22 8:17 / /media/card ") + c.mountOptions + " - vfat /dev/sdb1 " + c.fileSystemOptions + "\n";
    std::vector<MountRecord> mounts = ParseMountInfo(line);
    ASSERT_EQ(mounts.size(), 1u) << line;
    EXPECT_EQ(mounts[0].readOnly, c.readOnly) << line;
  }
}

// A long table is parsed in pieces: no mount is lost or split at a piece's edge, bad
// lines are passed over wherever they fall, and a last line without its newline counts.
TEST(MountTable, HandsOverEveryMountOfALongTableOnce) {
  std::string text;
  for (int number = 0; number < 1000; ++number) {
    text += std::to_string(100 + number) + " 22 8:" + std::to_string(number % 200) + " / /media/card" +
            std::to_string(number) + " rw - ext4 /dev/sdb1 rw\n";
    if (number % 97 == 0) text += "not a mount at all\n";
  }
  text += "2000 22 8:1 / /media/last rw - ext4 /dev/sdb1 rw";
  std::vector<MountRecord> handed;
  ForEachMount(text, [&](MountRecord &&mount) { handed.push_back(std::move(mount)); });
  ASSERT_EQ(handed.size(), 1001u);
  for (int number = 0; number < 1000; ++number) {
    ASSERT_EQ(handed[static_cast<std::size_t>(number)].target, "/media/card" + std::to_string(number));
    ASSERT_EQ(handed[static_cast<std::size_t>(number)].minor, static_cast<unsigned>(number % 200));
  }
  EXPECT_EQ(handed.back().target, "/media/last");
  EXPECT_EQ(ParseMountInfo(text).size(), handed.size());
}

TEST(CardRules, WhatIsACard) {
  struct Case {
    MountTraits facts;
    bool card;
  };
  const Case cases[] = {
      {{"/media/user/X", false, false, false, false}, true},  // a removable-media folder
      {{"/run/media/user/X", false, true, false, false}, true},
      {{"/media", false, true, false, false}, false},
      {{"/media/ram", true, false, false, false}, false},  // pseudo
      {{"/mnt/x", false, true, true, false}, true},        // removable disk
      {{"/mnt/x", false, true, false, true}, true},        // mmc, usb or memstick
      {{"/mnt/x", false, true, false, false}, false},      // fixed disk
      {{"/mnt/x", false, false, true, true}, false},       // no block device
      {{"/mediaX/y", false, false, false, false}, false},
  };
  for (const Case &c : cases) EXPECT_EQ(IsCard(c.facts), c.card) << c.facts.target;

  for (const char *system : {"/", "/boot", "/boot/efi", "/boot/firmware", "/usr", "/usr/local", "/var", "/var/log",
                             "/home", "/efi", "/opt", "/srv", "/etc", "/root", "/nix"}) {
    EXPECT_TRUE(CarriesRunningSystem(system)) << system;
  }
  for (const char *card : {"/media/user/SD", "/home/user/sdcard", "/mnt/usb", "/bootx", "/run/media/u/X", "/srv2"}) {
    EXPECT_FALSE(CarriesRunningSystem(card)) << card;
  }
}

TEST(CardRules, NamesAreLastComponentsMadeUniqueAndSafe) {
  struct NameCase {
    std::string target;
    std::string source;
    std::string name;
  };
  const NameCase names[] = {{"/media/user/SD Card", "/dev/sdb1", "SD Card"},
                            {"/", "/dev/sda2", "sda2"},
                            {"/", "", "root"},
                            // The last component is the one before any trailing "/"; a
                            // source without a "/" is its own.
                            {"/media/card//", "/dev/x", "card"},
                            {"/", "/dev/disk/by-label/", "by-label"},
                            {"/", "sdb1", "sdb1"},
                            {"/media/x\\", "/dev/x", "x\xE2\x88\x96"},
                            {"/media/a\\b", "/dev/x",
                             "a\xE2\x88\x96"
                             "b"},
                            // Control characters become visible stand-ins, never layout.
                            {"/media/a\tb\nc\x1b"
                             "d\x7f",
                             "/dev/x",
                             "a\xEF\xBF\xBD"
                             "b\xEF\xBF\xBD"
                             "c\xEF\xBF\xBD"
                             "d\xEF\xBF\xBD"},
                            {"/media/\xC2\x85"
                             "e\xC2\xA0"
                             "f",
                             "/dev/x",  // C1 NEL; a no-break space stays
                             "\xEF\xBF\xBD"
                             "e\xC2\xA0"
                             "f"},
                            {"/media/\xC2", "/dev/x", "\xC2"},  // a lead byte cut short stays as it is
                            {"/media/\xff", "/dev/x", "\xff"}};
  for (const NameCase &c : names) EXPECT_EQ(BaseCardName(c.target, c.source), c.name) << c.target;

  using Names = std::vector<std::string>;
  EXPECT_EQ(UniqueCardNames({"A", "B", "A", "A"}), (Names{"A", "B", "A (2)", "A (3)"}));
  EXPECT_EQ(UniqueCardNames({"A", "A", "A (2)"}), (Names{"A", "A (3)", "A (2)"}));
  EXPECT_EQ(UniqueCardNames({"A (2)", "A", "A"}), (Names{"A (2)", "A", "A (3)"}));
  // Names unique already keep their order and their text.
  EXPECT_EQ(UniqueCardNames({"SD", "B", "A (2)", "A"}), (Names{"SD", "B", "A (2)", "A"}));
  EXPECT_EQ(UniqueCardNames({}), Names{});
}

TEST(SysfsDevice, BusFromThePathOfTheDisk) {
  struct Case {
    std::string path;
    std::string subsystem;
    Bus bus;
  };
  const Case cases[] = {
      {"/sys/devices/platform/soc/fe340000.mmc/mmc_host/mmc0/mmc0:aaaa/block/mmcblk0", "", Bus::kMmc},
      {"/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host6/target6:0:0/6:0:0:0/block/sdb", "", Bus::kUsb},
      {"/sys/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda", "", Bus::kNone},
      {"/sys/devices/virtual/block/loop0", "", Bus::kNone},
      {"/sys/devices/platform/jmb38x_ms.0/memstick0/memstick0:0001/block/mspblk0", "", Bus::kMemstick},
      {"/sys/devices/x/block/y", "mmc", Bus::kMmc},
      {"/sys/devices/usbfoo/block/y", "", Bus::kNone},
  };
  for (const Case &c : cases) EXPECT_EQ(BusOfDevicePath(c.path, c.subsystem), c.bus) << c.path;
  EXPECT_EQ(ParseDeviceNumbers("179:1\n"), (std::pair<unsigned, unsigned>{179, 1}));
  for (const char *bad : {"", "8", ":1", "8:", "8:1x", "a:b"}) EXPECT_EQ(ParseDeviceNumbers(bad), std::nullopt) << bad;
}

// Links are followed as the system under the root would follow them, never above it.
TEST(SystemRoot, ResolvesLinksInsideTheRoot) {
  test_support::TempFolder temp;
  std::filesystem::path root = temp.Folder("root");
  temp.File("root/sys/devices/disk/removable", "1");
  temp.File("secret/removable", "0");
  std::filesystem::create_directories(root / "sys/dev/block");
  std::filesystem::create_directory_symlink("../../devices/disk", root / "sys/dev/block/relative");
  std::filesystem::create_directory_symlink("/sys/devices/disk", root / "sys/dev/block/absolute");
  std::filesystem::create_directory_symlink("../../../../../../../../secret", root / "sys/dev/block/climbing");
  std::filesystem::create_symlink("loop", root / "sys/dev/block/loop");
  // ".." after a file: taken as written, as the system's own links are.
  std::filesystem::create_directory_symlink("../../devices/disk/removable/..", root / "sys/dev/block/through");
  std::filesystem::create_directory_symlink(root, temp.path() / "link to root");
  // A ".." after a link steps out of where the link led, not back along the path.
  std::filesystem::create_directories(root / "sys/other/inner");
  std::filesystem::create_directory_symlink("../other/inner", root / "sys/devices/hop");
  std::filesystem::create_directory_symlink("../../devices/hop/..", root / "sys/dev/block/hop");
  std::string expected = (root / "sys/devices/disk").string();
  struct Case {
    std::string root;
    std::string path;
    std::optional<std::string> resolved;
  } const cases[] = {
      {root.string(), "/sys/dev/block/relative", expected},
      {root.string(), "/sys/dev/block/absolute", expected},
      {root.string() + "/", "sys/dev/block/absolute/", expected},
      {root.string(), "/sys/dev/block/through", expected},
      // The host path is named through root as given, not as the kernel names it.
      {(temp.path() / "link to root").string(), "/sys/dev/block/relative",
       (temp.path() / "link to root/sys/devices/disk").string()},
      {root.string(), "/sys/dev/block/climbing", std::nullopt},  // root/secret: none
      {root.string(), "/sys/dev/block/loop", std::nullopt},
      {root.string(), "/sys/dev/block/missing", std::nullopt},
      {root.string(), "/sys/dev/block/hop", (root / "sys/other").string()},
      // Paths with no link on them, which name themselves.
      {root.string(), "/sys/devices/disk", expected},
      {root.string() + "/", "sys/devices/./disk/", expected},
      {root.string(), "/../../sys/devices/disk", expected},
      {root.string(), "/sys/devices/other/../disk", std::nullopt},  // a missing folder on the way
      {root.string(), "/sys/devices/disk/removable/..", expected},
      {(temp.path() / "link to root").string(), "/sys/devices/disk",
       (temp.path() / "link to root/sys/devices/disk").string()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.root + " " + c.path);
    EXPECT_EQ(ResolveInsideRoot(c.root, c.path), c.resolved);
    EXPECT_EQ(ResolveLinkInsideRoot(c.root, c.path), c.resolved);
    EXPECT_EQ(WalkInsideRoot(c.root, c.path), c.resolved);
    for (std::string_view block : {"/sys/dev/block/", "sys/dev/block/"}) {
      if (c.path.compare(0, block.size(), block) == 0 && c.path.find('/', block.size()) == std::string::npos) {
        EXPECT_EQ(ResolveLinkInFolderInsideRoot(c.root, c.path.substr(block.size())), c.resolved) << "in its folder";
      }
    }
  }
  EXPECT_EQ(UnderRoot("/", "/proc/self/mountinfo"), "/proc/self/mountinfo");
  EXPECT_EQ(UnderRoot("/tmp/x/", "/media/a"), "/tmp/x/media/a");
  EXPECT_EQ(platform::ReadSmallFile(expected + "/removable", kSystemFileLimit), "1");
  EXPECT_EQ(platform::ReadSmallFile(expected, kSystemFileLimit), std::nullopt);  // a folder
}

// The running system's own sysfs, where the resolver opens an attribute at once: what it
// reads is what the file holds, read whole or not at all, and a path through a link, a
// folder or a missing name reads as it would anywhere else.
TEST(SystemRoot, ReadsTheRunningSystemsSysfsAsAnyFile) {
  platform::RootResolver resolver("/");
  const std::string null = "/sys/devices/virtual/mem/null";
  if (!resolver.OnSysfs(null) || !std::filesystem::exists(null + "/dev")) {
    GTEST_SKIP() << "no sysfs with the null device at /sys";
  }
  std::optional<std::string> numbers = platform::ReadSmallFile(null + "/dev", kSystemFileLimit);
  ASSERT_TRUE(numbers.has_value());
  struct Case {
    std::string folder;
    std::string name;
    std::size_t limit;
    std::optional<std::string> text;
  } const cases[] = {
      {null, "dev", kSystemFileLimit, numbers},
      {null, "dev", numbers->size(), numbers},
      {null, "dev", numbers->size() - 1, std::nullopt},  // past the limit: never half read
      {null, "uevent", kSystemFileLimit, platform::ReadSmallFile(null + "/uevent", kSystemFileLimit)},
      {null, "power", kSystemFileLimit, std::nullopt},  // a folder
      {null, "missing", kSystemFileLimit, std::nullopt},
      {"/sys/devices/virtual/mem/missing", "dev", kSystemFileLimit, std::nullopt},
      {"/sys/class/mem/null", "dev", kSystemFileLimit, numbers},  // through a link of sysfs
      {null + "/subsystem/null", "dev", kSystemFileLimit, numbers},
      {"/sys/devices/virtual/mem/./null/../null", "dev", kSystemFileLimit, numbers},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.folder + " " + c.name + " limit " + std::to_string(c.limit));
    EXPECT_EQ(resolver.ReadFile(c.folder + "/" + c.name, c.limit), c.text);
    platform::UniqueFd folder = std::move(resolver.Open(c.folder).fd);
    if (folder) {
      EXPECT_EQ(resolver.ReadFileIn(folder.get(), c.folder, c.name, c.limit), c.text) << "in its folder";
    }
  }
}

// Every block device of the running system placed as the kernel resolves its links: the
// disk's folder, its device's folder and that device's subsystem as realpath finds them.
TEST(SysfsDevice, PlacesEachBlockDeviceOfTheRunningSystemWhereItsLinksLead) {
  namespace fs = std::filesystem;
  platform::RootResolver resolver("/");
  std::error_code error;
  fs::directory_iterator entries("/sys/dev/block", error);
  if (error || !resolver.OnSysfs("/sys/dev/block")) GTEST_SKIP() << "no sysfs with block devices at /sys";
  platform::UniqueFd block = resolver.OpenFolder("/sys/dev/block");
  ASSERT_TRUE(block);
  int placed = 0;
  for (const fs::directory_entry &entry : entries) {
    std::optional<std::pair<unsigned, unsigned>> numbers = ParseDeviceNumbers(entry.path().filename().string());
    if (!numbers) continue;
    fs::path node = fs::canonical(entry.path(), error);
    if (error) continue;  // gone meanwhile
    SCOPED_TRACE(entry.path().string());
    fs::path disk = fs::exists(node / "partition") ? node.parent_path() : node;
    std::string hardware = fs::exists(disk / "device") ? fs::canonical(disk / "device").string() : "";
    std::string subsystem = !hardware.empty() && fs::exists(hardware + "/subsystem")
                                ? fs::canonical(hardware + "/subsystem").filename()
                                : "";
    for (int folder : {block.get(), -1}) {
      std::optional<SysfsDevice> device = ReadSysfsDevice(resolver, numbers->first, numbers->second, folder);
      ASSERT_TRUE(device.has_value());
      EXPECT_EQ(device->diskPath, disk.string());
      EXPECT_EQ(device->hardwareFolder, hardware);
      EXPECT_EQ(device->bus, BusOfDevicePath(disk.string(), subsystem));
      EXPECT_EQ(device->removable, platform::ReadSmallFile((disk / "removable").string(), kSystemFileLimit) == "1\n");
      EXPECT_EQ(ReadDiskNumbers(resolver, *device),
                ParseDeviceNumbers(platform::ReadSmallFile((disk / "dev").string(), kSystemFileLimit).value_or("")));
    }
    ++placed;
  }
  if (placed == 0) GTEST_SKIP() << "no block device in /sys/dev/block";
}

// A path taken under a root: "." and empty components dropped, ".." taking off the one
// before it and never climbing above the root, the root's own trailing slashes dropped.
TEST(UnderRootTest, TakesDotsAndSlashesWithoutClimbingAboveTheRoot) {
  struct Case {
    const char *root;
    const char *path;
    const char *host;
  };
  const Case cases[] = {
      {"/", "/media/card", "/media/card"},
      {"/", "", "/"},
      {"/", "/", "/"},
      {"/", "/..", "/"},
      {"/", "/../../media", "/media"},
      {"/", "//media//./card/", "/media/card"},
      {"/", "/media/a/../b", "/media/b"},
      {"/", "/media/longer-name/../../x", "/x"},
      {"/", "/a/b/c/..", "/a/b"},
      {"/", "media/card", "/media/card"},
      {"/", "/media/..card/.hidden", "/media/..card/.hidden"},
      {"///", "/media", "/media"},
      {"/tmp/x", "/", "/tmp/x"},
      {"/tmp/x/", "/..", "/tmp/x"},
      {"/tmp/x//", "/a/../../b/./c", "/tmp/x/b/c"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(UnderRoot(c.root, c.path), c.host) << c.root << " " << c.path;
  }
}

}  // namespace
