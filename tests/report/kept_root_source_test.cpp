// The report's card source: the root folder opened last stays open for the questions
// asked of its card after its reading, until the report lets it go.
#include "report/kept_root_source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/wide_text.h"
#include "platform/storage/card_source.h"
#include "platform/storage/card_table.h"
#include "platform/storage_api.h"
#include "tests/support/scripted_card_source.h"

namespace {

class KeptRootSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string table = "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n";
    const char *names[] = {"ALPHA", "BRAVO"};
    for (int i = 0; i < 2; ++i) {
      table += std::to_string(40 + i) + " 22 0:" + std::to_string(60 + i) + " / /media/" + names[i] +
               " rw - ext4 /dev/card" + std::to_string(i) + " rw\n";
      temp_.File(std::string("tree/media/") + names[i] + "/photo.jpg");
    }
    temp_.File("tree/proc/self/mountinfo", table);
    auto kept =
        std::make_unique<report::KeptRootSource>(platform::MakeLinuxCardSource((temp_.path() / "tree").string()));
    kept_ = kept.get();
    platform::UseCardSource(std::move(kept));
  }
  void TearDown() override { platform::UseCardSource(platform::MakeLinuxCardSource("/")); }

  // A card's reading as the dialog's: its volume opened, its free space asked, closed.
  ULARGE_INTEGER ReadVolume(const std::u16string &card) {
    std::u16string path = u"\\" + card + u"\\Vol:";
    HANDLE volume =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(volume, INVALID_HANDLE_VALUE) << WideToBytes(card);
    ULARGE_INTEGER available{};
    ULARGE_INTEGER total{};
    EXPECT_NE(GetDiskFreeSpaceExW(path.c_str(), &available, &total, nullptr), 0);
    CloseHandle(volume);
    return available;
  }

  test_support::TempFolder temp_;
  report::KeptRootSource *kept_ = nullptr;
};

// The folder stays open past the reading's last handle, and the card's facts asked then
// take it, with the free space the reading asked of it: 4 MiB written into the card
// since then do not show. Once let go, nothing of the program holds the card.
TEST_F(KeptRootSourceTest, TheLastCardsFactsTakeTheFolderItsReadingOpenedUntilItIsLetGo) {
  ULARGE_INTEGER available = ReadVolume(u"ALPHA");
  EXPECT_TRUE(platform::storage::HeldRootNamed("ALPHA").has_value()) << "kept past the volume's last handle";
  const std::string written = (temp_.path() / "tree/media/ALPHA/written.bin").string();
  {
    std::ofstream file(written, std::ios::binary);
    file << std::string(4 << 20, 'x');
  }
  int fd = ::open(written.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ::fsync(fd);
  ::close(fd);
  std::optional<platform::FreeSpace> now = platform::StatvfsFreeSpace(temp_.path().string());
  ASSERT_TRUE(now.has_value());
  ASSERT_NE(now->availableToCaller, available.QuadPart) << "the write shows in a fresh look";
  std::optional<platform::linux_source::CardDescription> described = kept_->Describe("ALPHA");
  ASSERT_TRUE(described.has_value());
  ASSERT_TRUE(described->space.has_value());
  EXPECT_EQ(described->space->availableToCaller, available.QuadPart) << "the free space of the reading";

  kept_->LetGo();
  EXPECT_FALSE(platform::storage::HeldRootNamed("ALPHA").has_value()) << "nothing holds the folder once let go";
}

// Opening the next card's folder lets the one kept go: one card at a time is kept; and
// once let go, none is kept any more.
TEST_F(KeptRootSourceTest, TheNextCardsFolderTakesThePlaceOfTheOneKeptUntilItIsLetGo) {
  ReadVolume(u"ALPHA");
  std::optional<platform::storage::HeldRootAt> alpha = platform::storage::HeldRootNamed("ALPHA");
  ASSERT_TRUE(alpha.has_value());
  std::weak_ptr<const platform::RootFolder> alphaFolder = alpha->root.fd;
  alpha.reset();
  ReadVolume(u"BRAVO");
  EXPECT_TRUE(alphaFolder.expired()) << "the card before is no longer kept open";
  EXPECT_TRUE(platform::storage::HeldRootNamed("BRAVO").has_value());
  kept_->LetGo();
  EXPECT_FALSE(platform::storage::HeldRootNamed("BRAVO").has_value());
  ReadVolume(u"ALPHA");
  EXPECT_FALSE(platform::storage::HeldRootNamed("ALPHA").has_value()) << "a card read after is not kept";
}

}  // namespace
