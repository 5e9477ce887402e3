// File systems mounted inside a card: the walk never enters them, and a file on one is
// never taken for a file of the card. Needs root to mount.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>

#include "platform/storage_api.h"
#include "tests/support/scripted_card_source.h"

namespace {

using test_support::OpenExisting;

using test_support::TempFolder;

// Unmounts what it mounted, whatever the test's outcome.
class Mounted {
 public:
  Mounted(const std::filesystem::path &target, const char *source, const char *type, unsigned long flags)
      : target_(target) {
    ok_ = ::mount(source, target.c_str(), type, flags, type != nullptr ? "size=64k" : nullptr) == 0;
    error_ = errno;
  }
  ~Mounted() {
    if (ok_) ::umount2(target_.c_str(), MNT_DETACH);
  }
  Mounted(const Mounted &) = delete;
  Mounted &operator=(const Mounted &) = delete;
  bool ok() const { return ok_; }
  std::string why() const { return std::strerror(error_); }

 private:
  std::filesystem::path target_;
  bool ok_ = false;
  int error_ = 0;
};

TEST(StorageMounts, NeverEntersAnotherFileSystemInsideTheCard) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount file systems inside a card";
  TempFolder temp;
  std::filesystem::path card = temp.Folder("card");
  temp.File("card/own", "x");
  temp.File("card/bound", "");
  std::filesystem::path inner = temp.Folder("card/inner");
  std::filesystem::path other = temp.Folder("other");
  Mounted innerMount(inner, "none", "tmpfs", 0);
  if (!innerMount.ok()) GTEST_SKIP() << "cannot mount a tmpfs here: " << innerMount.why();
  Mounted otherMount(other, "none", "tmpfs", 0);
  ASSERT_TRUE(otherMount.ok()) << otherMount.why();
  std::ofstream(inner / "file") << "inner";
  std::ofstream(other / "secret") << "secret";
  Mounted bound(card / "bound", (other / "secret").c_str(), nullptr, MS_BIND);
  ASSERT_TRUE(bound.ok()) << bound.why();

  auto &source = test_support::InstallScriptedCardSource();
  source.cards.push_back(
      test_support::ScriptedCard{{"SD", card.string(), false}, 0x1111, std::nullopt, false, nullptr});

  std::map<std::u16string, DWORD> listed;
  WIN32_FIND_DATAW data{};
  HANDLE listing = FindFirstFileW(u"\\SD\\*.*", &data);
  ASSERT_NE(listing, INVALID_HANDLE_VALUE);
  do {
    listed.emplace(data.cFileName, data.dwFileAttributes);
  } while (FindNextFileW(listing, &data) == TRUE);
  EXPECT_EQ(FindClose(listing), TRUE);
  const std::map<std::u16string, DWORD> expected = {
      {u"own", FILE_ATTRIBUTE_NORMAL}, {u"bound", FILE_ATTRIBUTE_NORMAL}, {u"inner", FILE_ATTRIBUTE_NORMAL}};
  EXPECT_EQ(listed, expected);

  EXPECT_EQ(FindFirstFileW(u"\\SD\\inner\\*.*", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(OpenExisting(u"\\SD\\inner\\file"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  // What opens but lies on another file system gets no information, so no serial.
  for (const char16_t *path : {u"\\SD\\bound", u"\\SD\\inner"}) {
    HANDLE file = OpenExisting(path);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    BY_HANDLE_FILE_INFORMATION info{};
    EXPECT_EQ(GetFileInformationByHandle(file, &info), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(CloseHandle(file), TRUE);
  }
  HANDLE own = OpenExisting(u"\\SD\\own");
  ASSERT_NE(own, INVALID_HANDLE_VALUE);
  BY_HANDLE_FILE_INFORMATION info{};
  EXPECT_EQ(GetFileInformationByHandle(own, &info), TRUE);
  EXPECT_EQ(info.dwVolumeSerialNumber, 0x1111u);
  EXPECT_EQ(CloseHandle(own), TRUE);
}

}  // namespace
