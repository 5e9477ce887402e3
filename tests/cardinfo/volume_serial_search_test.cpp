#include "cardinfo/volume_serial_search.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/storage/card_source.h"
#include "platform/storage_api.h"
#include "tests/support/dialog_fixture.h"
#include "tests/support/recorded_walk.h"

namespace program_test {

using test_support::kValueFields;
using test_support::Wide;
namespace {

constexpr DWORD kCardSerial = 0x1234ABCD;
constexpr DWORD kUntouched = 0xDEADBEEF;

enum class Kind { kFolder, kFile, kUnopenable };

struct Entry {
  Kind kind;
  std::string path;  // relative to the card's folder
};

struct SearchCase {
  const char *label;
  std::vector<Entry> tree;
  std::optional<DWORD> volumeSerial;  // what the volume reports; nothing: unreadable
  int found;
};
void PrintTo(const SearchCase &c, std::ostream *out) {
  *out << c.label;
}

// "\Card\d\" takes 8 of the 259 characters a path may have.
const std::string kNameAtLimit(251, 'n');
const std::string kNamePastLimit(252, 'n');

class VolumeSerialSearchTest : public test_support::QuietDialogFixture,
                               public ::testing::WithParamInterface<SearchCase> {};

TEST_P(VolumeSerialSearchTest, FindsTheSerialOfTheFirstFileThatAnswers) {
  const SearchCase &c = GetParam();
  test_support::ScriptedCard &card = AddCard("Card", "card");
  card.serial = c.volumeSerial;
  std::filesystem::path root = card.entry.mountPoint;
  for (const Entry &entry : c.tree) {
    switch (entry.kind) {
      case Kind::kFolder:
        std::filesystem::create_directories(root / entry.path);
        break;
      case Kind::kFile:
        temp_.File("card/" + entry.path);
        break;
      case Kind::kUnopenable:
        // A link to nothing is listed but cannot be opened: it stands for a file the
        // platform refuses to open (held exclusively elsewhere, say).
        std::filesystem::create_directories((root / entry.path).parent_path());
        std::filesystem::create_symlink(root / "nowhere", root / entry.path);
        break;
    }
  }

  DWORD serial = kUntouched;
  EXPECT_EQ(FindVolumeSerial(u"\\Card", &serial), c.found);
  EXPECT_EQ(serial, c.found == 1 ? kCardSerial : kUntouched);
  ExpectNothingLeftOpen();
}

INSTANTIATE_TEST_SUITE_P(
    Trees, VolumeSerialSearchTest,
    ::testing::Values(
        SearchCase{"EmptyCard", {}, kCardSerial, 0},
        SearchCase{"OnlyEmptyFolders",
                   {{Kind::kFolder, "a/b/c"}, {Kind::kFolder, "d"}, {Kind::kFolder, "e/f"}},
                   kCardSerial,
                   0},
        SearchCase{"FileInTheRoot", {{Kind::kFile, "photo.jpg"}}, kCardSerial, 1},
        SearchCase{"NameWithoutDot", {{Kind::kFile, "README"}}, kCardSerial, 1},
        SearchCase{"FileDeepBelowEmptyFolders",
                   {{Kind::kFolder, "a/b"}, {Kind::kFolder, "c"}, {Kind::kFile, "d/e/f/g/h.txt"}},
                   kCardSerial,
                   1},
        SearchCase{"OnlyUnopenableFiles", {{Kind::kUnopenable, "a"}, {Kind::kUnopenable, "b/c"}}, kCardSerial, 0},
        SearchCase{"UnopenableFilesSkipped",
                   {{Kind::kUnopenable, "a"},
                    {Kind::kUnopenable, "b"},
                    {Kind::kUnopenable, "c"},
                    {Kind::kUnopenable, "d/e"},
                    {Kind::kFile, "d/f"}},
                   kCardSerial,
                   1},
        SearchCase{"VolumeSerialUnreadable", {{Kind::kFile, "a/b.txt"}, {Kind::kFile, "c"}}, std::nullopt, 0},
        SearchCase{"PathAtTheLimit", {{Kind::kFile, "d/" + kNameAtLimit}}, kCardSerial, 1},
        // The file's path, shortened to the limit, would name the folder beside it, which
        // opens and answers; the folder itself is too deep to be listed.
        SearchCase{"PathPastTheLimitSkipped",
                   {{Kind::kFolder, "d/" + kNameAtLimit}, {Kind::kFile, "d/" + kNamePastLimit}},
                   kCardSerial,
                   0}),
    [](const ::testing::TestParamInfo<SearchCase> &testCase) { return std::string(testCase.param.label); });

// Tells the files of a card apart: the serial reported is the one given to the file the
// platform holds open while it asks (seen through the process's open descriptors, within
// a RecordedWalk).
class FileSerialSource : public test_support::ScriptedCardSource {
 public:
  std::map<std::filesystem::path, DWORD> serials;

  std::optional<DWORD> VolumeSerial(const platform::CardEntry &) override {
    std::optional<DWORD> found;
    for (const auto &fd : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      std::filesystem::path target = std::filesystem::read_symlink(fd.path(), error);
      if (error) continue;
      auto known = serials.find(target);
      if (known == serials.end()) continue;
      if (found) return std::nullopt;  // more than one file held open: no answer
      found = known->second;
    }
    return found;
  }
};

class SearchOrderTest : public test_support::QuietDialogFixture {
 protected:
  void SetUp() override {
    QuietDialogFixture::SetUp();
    auto source = std::make_unique<FileSerialSource>();
    files_ = source.get();
    source_ = source.get();
    platform::UseCardSource(std::move(source));
  }

  std::filesystem::path AddFile(const std::string &relative, DWORD serial) {
    std::filesystem::path file = std::filesystem::canonical(temp_.File(relative));
    files_->serials[file] = serial;
    return file;
  }

  FileSerialSource *files_ = nullptr;
};

// The walk follows the listing's order depth first: a folder listed before a file of the
// root is searched to its bottom first, and a file listed first wins over a later folder.
// The two cards hold the same two names with their kinds swapped, made in opposite
// orders, so whether the platform lists by name or by creation, one card lists its folder
// first.
TEST_F(SearchOrderTest, FirstListedEntryWinsAndFoldersAreSearchedBeforeLaterEntries) {
  struct Card {
    std::string name, folder, file;
    bool fileMadeFirst;
  };
  const Card cards[] = {{"One", "p", "q", false}, {"Two", "q", "p", true}};
  DWORD next = 0x1000;
  int folderFirst = 0;
  for (const Card &card : cards) {
    SCOPED_TRACE(card.name);
    AddCard(card.name, card.name);
    DWORD deepSerial = next++;
    DWORD rootSerial = next++;
    if (card.fileMadeFirst) AddFile(card.name + "/" + card.file, rootSerial);
    AddFile(card.name + "/" + card.folder + "/empty/inner/deep.txt", deepSerial);
    if (!card.fileMadeFirst) AddFile(card.name + "/" + card.file, rootSerial);
    std::filesystem::create_directories(temp_.path() / card.name / card.folder / "empty" / "nothing");

    WIN32_FIND_DATAW first{};
    std::u16string pattern = u"\\" + Wide(card.name) + u"\\*.*";
    HANDLE listing = FindFirstFileW(pattern.c_str(), &first);
    ASSERT_NE(listing, INVALID_HANDLE_VALUE);
    FindClose(listing);
    bool listsFolderFirst = std::u16string(first.cFileName) == Wide(card.folder);
    folderFirst += listsFolderFirst ? 1 : 0;

    DWORD serial = kUntouched;
    std::u16string root = u"\\" + Wide(card.name);
    test_support::RecordedWalk recorded;
    EXPECT_EQ(FindVolumeSerial(root.c_str(), &serial), 1);
    EXPECT_EQ(serial, listsFolderFirst ? deepSerial : rootSerial);
    ExpectNothingLeftOpen();
  }
  EXPECT_GE(folderFirst, 1) << "neither card listed its folder first";
}

}  // namespace
}  // namespace program_test
