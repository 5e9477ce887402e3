// memvista-report over real volumes: file-system images on loop devices, mounted under
// /media by the kernel (ext4) or through FUSE (FAT, exFAT), read through the Linux card
// source of the running system.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/base/wide_text.h"
#include "platform/linux/linux_card_source.h"
#include "platform/storage/card_source.h"
#include "report/dialog_walk.h"
#include "report/report_dialog.h"
#include "tests/report/report_run.h"
#include "tests/report_e2e/mounted_volume.h"

namespace {

using report_e2e::MountedVolume;
using report_e2e::VolumeKind;
using report_test::ReportCard;

std::vector<ReportCard> JsonReport() {
  report_test::ProgramRun run = report_test::RunReport({"--json"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::optional<std::vector<ReportCard>> cards = report_test::ParseJsonReport(run.out);
  EXPECT_TRUE(cards.has_value()) << run.out;
  return cards.value_or(std::vector<ReportCard>{});
}

const ReportCard *CardNamed(const std::vector<ReportCard> &cards, const std::string &name) {
  auto found = std::find_if(cards.begin(), cards.end(), [&](const ReportCard &card) {
    auto field = card.find("name");
    return field != card.end() && field->second == name;
  });
  return found != cards.end() ? &*found : nullptr;
}

#define MOUNT_OR_SKIP(volume, kind)                                  \
  if (std::string why = MountedVolume::WhyNot(kind); !why.empty()) { \
    GTEST_SKIP() << why;                                             \
  }                                                                  \
  MountedVolume volume(kind);                                        \
  if (!volume.failure().empty()) GTEST_SKIP() << volume.failure()

class RealVolume : public ::testing::TestWithParam<VolumeKind> {};

TEST_P(RealVolume, ShowsStatvfsFiguresAndTheBlkidSerial) {
  MOUNT_OR_SKIP(volume, GetParam());
  std::vector<ReportCard> cards = JsonReport();
  const ReportCard *card = CardNamed(cards, volume.name());
  ASSERT_NE(card, nullptr) << volume.name() << " is not in the report";

  report_test::CapacityTexts expected = report_test::StatvfsTexts(volume.mountPoint());
  std::string serial = volume.BlkidSerial();
  ASSERT_FALSE(serial.empty()) << "blkid gives no serial for " << volume.device();
  ReportCard want = {{"name", volume.name()}, {"capacity", expected.capacity},
                     {"free", expected.free}, {"serial", serial},
                     {"manufacturer", ""},    {"card_id", ""}};
  EXPECT_EQ(*card, want) << "a loop device has no identification to give";
}

INSTANTIATE_TEST_SUITE_P(Kinds, RealVolume, ::testing::Values(VolumeKind::kExt4, VolumeKind::kFat, VolumeKind::kExfat),
                         [](const ::testing::TestParamInfo<VolumeKind> &param) {
                           return std::string(report_e2e::KindName(param.param));
                         });

TEST(RealVolumeGone, AnUnmountedCardLeavesTheList) {
  MOUNT_OR_SKIP(volume, VolumeKind::kExt4);
  ASSERT_NE(CardNamed(JsonReport(), volume.name()), nullptr);
  ASSERT_TRUE(volume.Unmount());
  EXPECT_EQ(CardNamed(JsonReport(), volume.name()), nullptr);
}

// The Linux source reads the mount table again only after the kernel reports a mount
// event: a card mounted after an enumeration, and unmounted after the next, must still be
// seen coming and going.
TEST(RealVolumeWatch, AMountEventMakesTheNextEnumerationReadTheTableAgain) {
  if (std::string why = MountedVolume::WhyNot(VolumeKind::kExt4); !why.empty()) GTEST_SKIP() << why;
  auto source = platform::MakeLinuxCardSource("/");
  auto listed = [&](const std::string &name) {
    std::vector<platform::CardEntry> cards = source->Cards();
    return std::any_of(cards.begin(), cards.end(), [&](const platform::CardEntry &card) { return card.name == name; });
  };
  source->Cards();
  std::optional<std::uint64_t> before = source->MountGenerationNow();
  ASSERT_TRUE(before.has_value());
  MountedVolume volume(VolumeKind::kExt4);
  if (!volume.failure().empty()) GTEST_SKIP() << volume.failure();
  EXPECT_NE(source->MountGenerationNow(), before) << "the mount is seen without an enumeration";
  EXPECT_TRUE(listed(volume.name()));
  EXPECT_TRUE(listed(volume.name())) << "and stays while nothing changes";
  ASSERT_TRUE(volume.Unmount());
  EXPECT_FALSE(listed(volume.name()));
}

// Delegates to the Linux source over "/", showing only the test's own two cards (other
// tests mount and unmount theirs meanwhile), and takes one card's volume away right after
// an enumeration has listed it, once armed: the card is then in the list, but gone when
// its details are asked.
class UnmountingSource : public platform::CardSource {
 public:
  UnmountingSource(MountedVolume &victim, const MountedVolume &other)
      : inner_(platform::MakeLinuxCardSource("/")), victim_(victim), other_(other) {}

  bool armed = false;
  bool unmounted = false;

  std::vector<platform::CardEntry> Cards() override {
    std::vector<platform::CardEntry> cards = inner_->Cards();
    std::erase_if(cards, [&](const platform::CardEntry &card) {
      return card.name != victim_.name() && card.name != other_.name();
    });
    bool listed = std::any_of(cards.begin(), cards.end(),
                              [&](const platform::CardEntry &card) { return card.name == victim_.name(); });
    if (armed && listed) {
      armed = false;
      unmounted = victim_.Unmount();
    }
    return cards;
  }
  std::optional<DWORD> VolumeSerial(const platform::CardEntry &card) override { return inner_->VolumeSerial(card); }
  std::optional<platform::FreeSpace> FreeSpaceOf(const platform::CardEntry &card,
                                                 const platform::RootFolder *root) override {
    return inner_->FreeSpaceOf(card, root);
  }
  platform::DriverAnswer DeviceRequest(const platform::CardEntry &card, DWORD code, std::span<BYTE> out) override {
    return inner_->DeviceRequest(card, code, out);
  }

 private:
  std::unique_ptr<platform::CardSource> inner_;
  MountedVolume &victim_;
  const MountedVolume &other_;
};

TEST(RealVolumeGone, ACardUnmountedBetweenTheListAndItsDetailsShowsNothingAndTheWalkGoesOn) {
  MOUNT_OR_SKIP(gone, VolumeKind::kExt4);
  MountedVolume stays(VolumeKind::kExt4);
  if (!stays.failure().empty()) GTEST_SKIP() << stays.failure();

  auto source = std::make_unique<UnmountingSource>(gone, stays);
  UnmountingSource &unmounting = *source;
  platform::UseCardSource(std::move(source));
  report::MainDialog dialog = report::OpenMainDialog();
  ASSERT_NE(dialog.window, nullptr);
  std::u16string goneName = BytesToWide(gone.name());
  report::DialogReading reading = report::ReadDialog(dialog, [&](const std::u16string &card) {
    if (card == goneName) unmounting.armed = true;
  });
  DestroyWindow(dialog.window);
  ASSERT_TRUE(unmounting.unmounted) << "the walk never chose " << gone.name();

  auto find = [&](const std::string &name) -> const report::CardFacts * {
    std::u16string wide = BytesToWide(name);
    for (const report::CardFacts &card : reading.cards) {
      if (card.card == wide) return &card;
    }
    return nullptr;
  };
  const report::CardFacts *shownGone = find(gone.name());
  ASSERT_NE(shownGone, nullptr) << "the card was listed when it was chosen";
  EXPECT_EQ(shownGone->capacity + shownGone->free + shownGone->serial + shownGone->manufacturer + shownGone->cardId,
            u"")
      << "its volume does not open, so no field is written";

  const report::CardFacts *shownStays = find(stays.name());
  ASSERT_NE(shownStays, nullptr) << "the walk goes on after the failed card";
  report_test::CapacityTexts expected = report_test::StatvfsTexts(stays.mountPoint());
  EXPECT_EQ(WideToBytes(shownStays->capacity), expected.capacity);
  EXPECT_EQ(WideToBytes(shownStays->serial), stays.BlkidSerial());
}

// A card is read through one descriptor of its root folder, held only while it is read:
// once the dialog has shown it, nothing of the program keeps the card busy, and it
// unmounts at once (not lazily) while the program goes on.
TEST(RealVolumeGone, ACardReadInTheDialogUnmountsAtOnceAfterwards) {
  MOUNT_OR_SKIP(volume, VolumeKind::kExt4);
  platform::UseCardSource(platform::MakeLinuxCardSource("/"));
  report::MainDialog dialog = report::OpenMainDialog();
  ASSERT_NE(dialog.window, nullptr);
  report::DialogReading reading = report::ReadDialog(dialog, [](const std::u16string &) {});
  std::u16string name = BytesToWide(volume.name());
  bool read = std::any_of(reading.cards.begin(), reading.cards.end(),
                          [&](const report::CardFacts &card) { return card.card == name && !card.serial.empty(); });
  EXPECT_TRUE(read) << volume.name() << " was not read";
  // Other programs reading the machine's cards meanwhile (other test runs) hold it for a
  // moment at most; a descriptor of this process would hold it for good.
  int unmounted = -1;
  for (int attempt = 0; attempt < 40 && unmounted != 0; ++attempt) {
    unmounted = ::umount2(volume.mountPoint().c_str(), 0);
    if (unmounted != 0 && errno != EBUSY) break;
    if (unmounted != 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(unmounted, 0) << "the card stays busy: " << std::strerror(errno);
  DestroyWindow(dialog.window);
  platform::UseCardSource(nullptr);
}

// Memvista changes nothing on a card: on an ext4 card mounted with relatime, where any
// read of a folder written since its last read would stamp a new access time, the
// device holds the same bytes after a report as before it (the report runs as the
// card's owner, root, who may read without stamping).
TEST(RealVolumeUnchanged, AReportLeavesEveryByteOfAnExt4CardAsItWas) {
  MOUNT_OR_SKIP(volume, VolumeKind::kExt4);
  auto deviceBytes = [&] {
    int folder = open(volume.mountPoint().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOATIME);
    EXPECT_GE(folder, 0);
    if (folder >= 0) {
      syncfs(folder);  // what the kernel holds for the card is on the device
      close(folder);
    }
    std::ifstream device(volume.device(), std::ios::binary);
    std::ostringstream bytes;
    bytes << device.rdbuf();
    return bytes.str();
  };
  std::string before = deviceBytes();
  ASSERT_FALSE(before.empty());
  const ReportCard *card = nullptr;
  std::vector<ReportCard> cards = JsonReport();
  card = CardNamed(cards, volume.name());
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->at("serial"), volume.BlkidSerial()) << "the walk reached the card's file";
  std::string after = deviceBytes();
  ASSERT_EQ(after.size(), before.size());
  auto differs = std::mismatch(before.begin(), before.end(), after.begin());
  EXPECT_EQ(differs.first, before.end()) << "the device changed at byte " << (differs.first - before.begin());
}

}  // namespace
