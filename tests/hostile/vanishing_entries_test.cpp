// Entries that change while the card is searched: removed after the folder was read,
// replaced by a link or a folder between the listing and the open. The search passes
// over what is gone, never follows what became a link, and goes on to the next file.
#include <filesystem>
#include <set>

#include "cardinfo/volume_serial_search.h"
#include "platform/base/wide_text.h"
#include "platform/storage_api.h"
#include "tests/hostile/hostile_tree.h"

namespace hostile_test {
namespace {

using test_support::OpenExisting;

namespace fs = std::filesystem;
using Files = std::vector<std::string>;

class VanishingTest : public HostileTree {
 protected:
  // A folder d of twenty files, "keep", and two files that change kind when the first
  // file is asked about: "swap" becomes a link to the other card's file, "grow" a folder
  // with a file in it. Every other file of d vanishes then.
  void BuildAndArm() {
    fs::remove_all(temp_.path() / "card");
    for (int i = 0; i < 20; ++i) temp_.File("card/d/f" + std::to_string(i));
    temp_.File("card/d/keep");
    temp_.File("card/d/swap");
    temp_.File("card/d/grow");
    first_.clear();
    recorder_.onAsk = [this](const std::string &file) {
      if (!first_.empty()) return;
      first_ = file;
      fs::path d = temp_.path() / "card/d";
      for (const auto &entry : fs::directory_iterator(d)) {
        std::string name = "card/d/" + entry.path().filename().string();
        if (name != file && name != "card/d/keep") fs::remove_all(entry.path());
      }
      if (file != "card/d/swap") fs::create_symlink(temp_.path() / "other/secret", d / "swap");
      if (file != "card/d/grow") temp_.File("card/d/grow/inner");
    };
  }

  std::string first_;
};

TEST_F(VanishingTest, SearchPassesOverWhatVanishedAndFindsTheNextFile) {
  AddCard("Card", "card", kCardSerial);
  AddCard("Other", "other", kOtherSerial);
  temp_.File("other/secret");

  BuildAndArm();
  Files reached = Reached("Card");
  std::set<std::string> expected = {first_, "card/d/keep"};
  if (first_ != "card/d/grow") expected.insert("card/d/grow/inner");
  EXPECT_EQ(reached, Files(expected.begin(), expected.end())) << "first asked: " << first_;

  // Only "keep" answers: the search gets there past everything that vanished.
  BuildAndArm();
  recorder_.asked.clear();
  recorder_.answers = [](const std::string &file) { return file == "card/d/keep"; };
  DWORD serial = 0;
  {
    test_support::RecordedWalk recorded;
    EXPECT_EQ(FindVolumeSerial(u"\\Card", &serial), 1);
  }
  EXPECT_EQ(serial, kCardSerial);
  EXPECT_EQ(recorder_.asked.back(), "card/d/keep");
  EXPECT_EQ(HeldNow(), held_);
  recorder_.onAsk = nullptr;
}

// The same, step by step through the storage operations: each entry the listing
// reported is changed before it is opened.
TEST_F(VanishingTest, EntryChangedBetweenListingAndOpen) {
  AddCard("Card", "card", kCardSerial);
  AddCard("Other", "other", kOtherSerial);
  temp_.File("other/secret");
  for (const char *name : {"f1", "f2", "f3", "f4"}) temp_.File(std::string("card/") + name);
  fs::path card = temp_.path() / "card";

  WIN32_FIND_DATAW data{};
  HANDLE listing = FindFirstFileW(u"\\Card\\*.*", &data);
  ASSERT_NE(listing, INVALID_HANDLE_VALUE);
  std::vector<std::u16string> seen;
  do {
    std::u16string name = data.cFileName;
    std::u16string path = u"\\Card\\" + name;
    fs::path host = card / WideToBytes(name);
    SCOPED_TRACE(WideToBytes(name));
    switch (seen.size()) {
      case 0:  // removed
        fs::remove(host);
        EXPECT_EQ(OpenExisting(path), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
        break;
      case 1:  // replaced by a link to the other card's file
        fs::remove(host);
        fs::create_symlink(temp_.path() / "other/secret", host);
        EXPECT_EQ(OpenExisting(path), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        break;
      case 2: {  // replaced by a link to the other card's folder
        fs::remove(host);
        fs::create_directory_symlink(temp_.path() / "other", host);
        WIN32_FIND_DATAW inner{};
        EXPECT_EQ(FindFirstFileW((path + u"\\*.*").c_str(), &inner), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
        EXPECT_EQ(OpenExisting(path + u"\\secret"), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
        break;
      }
      default: {  // left alone: it answers with the card's own serial
        HANDLE file = OpenExisting(path);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        BY_HANDLE_FILE_INFORMATION info{};
        EXPECT_EQ(GetFileInformationByHandle(file, &info), TRUE);
        EXPECT_EQ(info.dwVolumeSerialNumber, kCardSerial);
        EXPECT_EQ(CloseHandle(file), TRUE);
      }
    }
    seen.push_back(name);
  } while (FindNextFileW(listing, &data) == TRUE);
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_EQ(FindClose(listing), TRUE);
  EXPECT_EQ(seen.size(), 4u);

  // The whole card gone while its listing is open: the listing just ends.
  for (const char *name : {"g1", "g2", "g3"}) temp_.File(std::string("card/sub/") + name);
  listing = FindFirstFileW(u"\\Card\\sub\\*.*", &data);
  ASSERT_NE(listing, INVALID_HANDLE_VALUE);
  fs::remove_all(card);
  EXPECT_EQ(FindNextFileW(listing, &data), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_EQ(FindClose(listing), TRUE);
  DWORD serial = 0;
  EXPECT_EQ(FindVolumeSerial(u"\\Card", &serial), 0);
}

}  // namespace
}  // namespace hostile_test
