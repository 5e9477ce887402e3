// What the storage core records for an explanation where it decides: the file whose
// volume gave a card's serial, the files whose volume gave none, and the folder that
// statvfs was asked about.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/storage/card_explanation.h"
#include "platform/storage_api.h"
#include "tests/support/scripted_card_source.h"

namespace {

using test_support::InstallScriptedCardSource;
using test_support::OpenExisting;
using test_support::ScriptedCard;
using test_support::TempFolder;

bool AskFileInformation(const std::u16string &path) {
  HANDLE file = OpenExisting(path);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information{};
  BOOL answered = GetFileInformationByHandle(file, &information);
  CloseHandle(file);
  return answered == TRUE;
}

TEST(StorageExplanation, RecordsTheFileWhoseVolumeGaveTheSerial) {
  TempFolder with;
  std::filesystem::path file = with.File("DCIM/a.jpg");
  TempFolder without;
  without.File("b.txt");
  test_support::ScriptedCardSource &source = InstallScriptedCardSource();
  source.cards.push_back(ScriptedCard{{"GOOD", with.path().string(), false}, 0x1234ABCD, std::nullopt, false, {}});
  source.cards.push_back(ScriptedCard{{"BAD", without.path().string(), false}, std::nullopt, std::nullopt, false, {}});

  EXPECT_TRUE(AskFileInformation(u"\\GOOD\\DCIM\\a.jpg"));  // not recorded: nobody asked yet
  platform::StartExplanation();
  EXPECT_TRUE(AskFileInformation(u"\\GOOD\\DCIM\\a.jpg"));
  EXPECT_FALSE(AskFileInformation(u"\\BAD\\b.txt"));
  EXPECT_FALSE(AskFileInformation(u"\\BAD\\b.txt"));
  platform::Explanation record = platform::StopExplanation();

  ASSERT_EQ(record.cards.count("GOOD"), 1u);
  EXPECT_EQ(record.cards["GOOD"].search.file, file.string());  // below the mount point as the source names it
  EXPECT_EQ(record.cards["GOOD"].search.withoutSerial, 0u);
  EXPECT_EQ(record.cards["BAD"].search.file, "");
  EXPECT_EQ(record.cards["BAD"].search.withoutSerial, 2u);

  // Forgetting a card clears what its last reading recorded, and only that.
  platform::StartExplanation();
  EXPECT_TRUE(AskFileInformation(u"\\GOOD\\DCIM\\a.jpg"));
  EXPECT_FALSE(AskFileInformation(u"\\BAD\\b.txt"));
  platform::ForgetCardExplanation("BAD");
  record = platform::StopExplanation();
  EXPECT_EQ(record.cards.count("BAD"), 0u);
  EXPECT_EQ(record.cards.count("GOOD"), 1u);
}

TEST(StorageExplanation, RecordsTheFolderStatvfsWasAskedAbout) {
  TempFolder folder;
  test_support::ScriptedCardSource &source = InstallScriptedCardSource();
  platform::CardEntry card{"CARD", folder.path().string(), false};
  platform::CardEntry gone{"GONE", (folder.path() / "missing").string(), false};
  platform::StartExplanation();
  std::optional<platform::FreeSpace> space = source.CardSource::FreeSpaceOf(card, nullptr);
  EXPECT_FALSE(source.CardSource::FreeSpaceOf(gone, nullptr).has_value());
  platform::Explanation record = platform::StopExplanation();
  ASSERT_TRUE(space.has_value());
  platform::SpaceExplanation &recorded = record.cards["CARD"].space;
  EXPECT_TRUE(recorded.asked);
  EXPECT_EQ(recorded.folder, folder.path().string());
  ASSERT_TRUE(recorded.figures.has_value());
  EXPECT_EQ(recorded.figures->total, space->total);
  EXPECT_TRUE(record.cards["GONE"].space.asked);
  EXPECT_FALSE(record.cards["GONE"].space.figures.has_value());
}

}  // namespace
