// The report's walk through the dialog over the Linux source of a system tree: what it
// reads, and how often.
#include "report/dialog_walk.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "platform/base/wide_text.h"
#include "platform/linux/linux_card_source.h"
#include "platform/storage/card_source.h"
#include "report/report_dialog.h"
#include "tests/support/scripted_card_source.h"

namespace {

// The Linux source of a tree, counting the free-space questions of each card: every
// display of a card's details asks once.
class CountingSource : public platform::CardSource {
 public:
  explicit CountingSource(const std::string &root) : inner_(platform::MakeLinuxCardSource(root)) {}

  std::map<std::string, int> shown;  // card name: free-space questions

  std::vector<platform::CardEntry> Cards() override { return inner_->Cards(); }
  std::optional<std::uint64_t> MountGeneration() const override { return inner_->MountGeneration(); }
  std::optional<std::uint64_t> MountGenerationNow() override { return inner_->MountGenerationNow(); }
  std::optional<DWORD> VolumeSerial(const platform::CardEntry &card) override { return inner_->VolumeSerial(card); }
  std::optional<platform::FreeSpace> FreeSpaceOf(const platform::CardEntry &card) override {
    ++shown[card.name];
    return inner_->FreeSpaceOf(card);
  }
  platform::DriverAnswer DeviceRequest(const platform::CardEntry &card, DWORD code, std::span<BYTE> out) override {
    return inner_->DeviceRequest(card, code, out);
  }

 private:
  std::unique_ptr<platform::CardSource> inner_;
};

// The card that the dialog's preparation showed is read from the fields it left: every
// card's details are shown once, the first card's too.
TEST(DialogWalk, ShowsEveryCardOnceTheFirstOneByThePreparation) {
  test_support::TempFolder temp;
  std::string table = "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n";
  const std::vector<std::string> names = {"ALPHA", "BRAVO", "CHARLIE"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    table += std::to_string(40 + i) + " 22 0:" + std::to_string(60 + i) + " / /media/" + names[i] +
             " rw - ext4 /dev/card" + std::to_string(i) + " rw\n";
    temp.File("tree/media/" + names[i] + "/photo.jpg");
  }
  temp.File("tree/proc/self/mountinfo", table);
  auto source = std::make_unique<CountingSource>((temp.path() / "tree").string());
  CountingSource &counting = *source;
  platform::UseCardSource(std::move(source));

  report::MainDialog dialog = report::OpenMainDialog();
  ASSERT_NE(dialog.window, nullptr);
  EXPECT_EQ(counting.shown["ALPHA"], 1) << "the preparation shows the first card";
  report::DialogReading reading = report::ReadDialog(dialog);
  DestroyWindow(dialog.window);

  ASSERT_EQ(reading.cards.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(reading.cards[i].card, BytesToWide(names[i]));
    EXPECT_NE(reading.cards[i].capacity, u"") << names[i];
    EXPECT_EQ(counting.shown[names[i]], 1) << names[i] << "'s details are shown once";
  }
  platform::UseCardSource(platform::MakeLinuxCardSource("/"));
}

}  // namespace
