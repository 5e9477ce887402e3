// What may lie in the lock folder under a caption's lock name besides a lock file: a
// link, a FIFO, a folder, another user's file. None of them counts as a running copy,
// so none stops the next start, and looking at them never waits.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/window/caption_lock.h"
#include "tests/support/child_process.h"
#include "tests/support/scripted_card_source.h"

namespace hostile_test {
namespace {

namespace fs = std::filesystem;
using platform::window::CaptionIsHeld;
using platform::window::CaptionLock;
using platform::window::CaptionLockName;
using test_support::InChild;

const std::u16string kCaption = u"Memvista v1.00";

class LockFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char *value = std::getenv("XDG_RUNTIME_DIR")) saved_ = value;
    fs::permissions(temp_.path(), fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("XDG_RUNTIME_DIR", temp_.path().c_str(), 1);
    ASSERT_TRUE(platform::window::CaptionLockFolder().has_value());
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }

  fs::path LockPath(const std::u16string &caption) const {
    return temp_.path() / "memvista" / CaptionLockName(caption);
  }

  test_support::TempFolder temp_;
  std::optional<std::string> saved_;
};

TEST_F(LockFolderTest, NothingButAHeldLockFileCountsAsARunningCopy) {
  // A lock that this process really holds, under another caption.
  std::optional<CaptionLock> held = CaptionLock::Take(u"Other");
  ASSERT_TRUE(held);
  ASSERT_TRUE(CaptionIsHeld(u"Other"));

  struct Planted {
    const char *label;
    std::function<void(const fs::path &)> plant;
    bool rootOnly;
  };
  const Planted cases[] = {
      {"a link to a held lock", [this](const fs::path &at) { fs::create_symlink(LockPath(u"Other"), at); }, false},
      {"a FIFO", [](const fs::path &at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, false},
      {"a folder", [](const fs::path &at) { fs::create_directory(at); }, false},
      {"another user's file",
       [](const fs::path &at) {
         std::FILE *file = std::fopen(at.c_str(), "w");
         ASSERT_NE(file, nullptr);
         std::fclose(file);
         ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
       },
       true},
  };
  for (const Planted &c : cases) {
    SCOPED_TRACE(c.label);
    if (c.rootOnly && ::geteuid() != 0) {
      std::cout << "skipping '" << c.label << "': making another user's file needs root\n";
      continue;
    }
    fs::remove_all(LockPath(kCaption));
    c.plant(LockPath(kCaption));
    EXPECT_TRUE(InChild([] { return !CaptionIsHeld(kCaption); }));
    // A window with this caption cannot take that name over; the start goes on all
    // the same, and the planted entry is left as it was.
    EXPECT_TRUE(InChild([] { return !CaptionLock::Take(kCaption).has_value(); }));
    EXPECT_TRUE(fs::exists(fs::symlink_status(LockPath(kCaption))));
  }
  EXPECT_TRUE(CaptionIsHeld(u"Other")) << "the lock linked to is still held, and still only under its own name";
}

}  // namespace
}  // namespace hostile_test
