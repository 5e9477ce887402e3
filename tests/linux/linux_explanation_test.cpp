// The reasons the Linux source records where it decides: which card rule decided, the
// system folder, the serial's form, where each identifier came from, and that nothing is
// recorded unless a reader asks.
#include "platform/linux/linux_explanation.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/linux/card_rules.h"
#include "platform/linux/linux_card_source.h"
#include "platform/linux/storage_id_record.h"
#include "platform/linux/volume_serial.h"
#include "platform/storage/card_explanation.h"

namespace {

using namespace platform::linux_source;

TEST(CardRuleOf, NamesTheRuleThatDecides) {
  struct Case {
    MountTraits facts;
    MountRule rule;
  };
  MountTraits network{"/media/share", true, false, false, false};
  network.network = true;
  const Case cases[] = {
      {{"/media/user/X", false, false, false, false}, MountRule::kBelowMediaFolder},
      {{"/run/media/user/X", false, true, true, true}, MountRule::kBelowMediaFolder},  // first of the three
      {{"/media/ram", true, false, false, false}, MountRule::kPseudoFileSystem},
      {network, MountRule::kNetworkFileSystem},
      {{"/mnt/x", false, true, true, true}, MountRule::kRemovableDisk},
      {{"/mnt/x", false, true, false, true}, MountRule::kCardBus},
      {{"/mnt/x", false, true, false, false}, MountRule::kNotRemovable},
      {{"/mnt/x", false, false, true, true}, MountRule::kNoBlockDevice},
      {{"/media", false, false, false, false}, MountRule::kNoBlockDevice},  // the folder itself is not below it
  };
  for (const Case &c : cases) {
    EXPECT_EQ(CardRuleOf(c.facts), c.rule) << c.facts.target;
    EXPECT_EQ(IsCard(c.facts), ListsCard(c.rule)) << c.facts.target;
  }
}

TEST(RunningSystemFolder, NamesTheFolderAMountIsOnOrBelow) {
  struct Case {
    const char *target;
    std::optional<std::pair<std::string, bool>> folder;
  };
  const Case cases[] = {
      {"/", std::pair{"/", false}},
      {"/boot", std::pair{"/boot", false}},
      {"/boot/efi", std::pair{"/boot", true}},
      {"/var/lib/x", std::pair{"/var", true}},
      {"/home", std::pair{"/home", false}},
      {"/home/user/sd", std::nullopt},
      {"/mnt/usb", std::nullopt},
  };
  for (const Case &c : cases) {
    std::optional<SystemFolder> folder = RunningSystemFolder(c.target);
    ASSERT_EQ(folder.has_value(), c.folder.has_value()) << c.target;
    EXPECT_EQ(folder.has_value(), CarriesRunningSystem(c.target)) << c.target;
    if (!folder) continue;
    EXPECT_EQ(std::string(folder->folder), c.folder->first) << c.target;
    EXPECT_EQ(folder->below, c.folder->second) << c.target;
  }
}

TEST(FoldVolumeSerial, TellsTheFormItFolded) {
  const std::pair<const char *, SerialForm> cases[] = {
      {"1234-ABCD", SerialForm::kAsIs},
      {"CAFE1234", SerialForm::kAsIs},
      {"0123456789ABCDEF", SerialForm::kLow32},
      {"8f3a1c2e-1b2c-4d5e-9f00-112233445566", SerialForm::kFirst32},
      {"2020-01-01-12-00-00-00", SerialForm::kNotASerial},
      {"", SerialForm::kNotASerial},
  };
  for (const auto &[uuid, form] : cases) {
    SerialForm found = SerialForm::kAsIs;
    std::optional<DWORD> serial = FoldVolumeSerial(uuid, &found);
    EXPECT_EQ(found, form) << uuid;
    EXPECT_EQ(serial.has_value(), form != SerialForm::kNotASerial) << uuid;
    EXPECT_EQ(serial, FoldVolumeSerial(uuid)) << uuid;
  }
}

TEST(IdentityOf, TellsWhereEachIdentifierCameFrom) {
  struct Case {
    const char *what;
    IdentityTexts texts;
    IdentityOrigin manufacturer;
    IdentityOrigin serial;
  };
  IdentityTexts mmc;
  mmc.mmc = true;
  mmc.mmcManfid = "0x000103";  // too wide for a manufacturer ID
  mmc.mmcSerial = "0x1";
  IdentityTexts usb;
  usb.usb = true;
  usb.usbManufacturer = "Maker";
  usb.usbSerial = "S1";
  usb.udev = ParseUdevProperties("E:ID_SERIAL_SHORT=U1\n");
  IdentityTexts udevBus;
  udevBus.udev = ParseUdevProperties("E:ID_BUS=usb\nE:ID_VENDOR=Dock\n");
  IdentityTexts nothing;
  nothing.usb = true;
  const Case cases[] = {
      {"mmc", mmc, IdentityOrigin::kNone, IdentityOrigin::kSysfsMmc},
      {"usb, udev first", usb, IdentityOrigin::kSysfsUsb, IdentityOrigin::kUdev},
      {"usb by udev's bus", udevBus, IdentityOrigin::kUdev, IdentityOrigin::kNone},
      {"usb, nothing", nothing, IdentityOrigin::kNone, IdentityOrigin::kNone},
  };
  for (const Case &c : cases) {
    IdentitySources sources{IdentityOrigin::kUdev, IdentityOrigin::kUdev};
    std::optional<CardIdentity> identity = IdentityOf(c.texts, &sources);
    EXPECT_EQ(sources.manufacturer, c.manufacturer) << c.what;
    EXPECT_EQ(sources.serial, c.serial) << c.what;
    if (identity) {
      EXPECT_EQ(identity->manufacturer.empty(), sources.manufacturer == IdentityOrigin::kNone) << c.what;
      EXPECT_EQ(identity->serial.empty(), sources.serial == IdentityOrigin::kNone) << c.what;
    }
  }
}

std::string Fixture(const std::string &tree) {
  const char *top = std::getenv("MEMVISTA_SOURCE_DIR");
  return std::string(top != nullptr ? top : ".") + "/tests/linux/fixtures/" + tree;
}

TEST(LinuxSourceExplanation, RecordsOnlyWhileAsked) {
  EXPECT_FALSE(platform::Explaining());
  std::unique_ptr<platform::CardSource> source = platform::MakeLinuxCardSource(Fixture("fixed_disk"));
  EXPECT_TRUE(source->Cards().empty());
  platform::StartExplanation();
  EXPECT_TRUE(platform::Explaining());
  platform::StopExplanation();
  Explanation before = TakeExplanation();
  EXPECT_FALSE(platform::Explaining());
  EXPECT_TRUE(before.mounts.empty());  // the reading before the start recorded nothing

  platform::StartExplanation();
  std::unique_ptr<platform::CardSource> fresh = platform::MakeLinuxCardSource(Fixture("fixed_disk"));
  fresh->Cards();
  platform::StopExplanation();
  Explanation record = TakeExplanation();
  ASSERT_EQ(record.mounts.size(), 7u);
  EXPECT_EQ(record.mounts[0].rule, MountRule::kRunningSystem);
  EXPECT_EQ(record.mounts[2].rule, MountRule::kNotRemovable);
  EXPECT_EQ(record.mounts[5].rule, MountRule::kOverMounted);
  EXPECT_EQ(record.mounts[5].hiddenBy, 6u);

  // After the stop, a new reading leaves nothing behind for the next record.
  std::unique_ptr<platform::CardSource> after = platform::MakeLinuxCardSource(Fixture("fixed_disk"));
  after->Cards();
  platform::StartExplanation();
  platform::StopExplanation();
  EXPECT_TRUE(TakeExplanation().mounts.empty());
}

}  // namespace
