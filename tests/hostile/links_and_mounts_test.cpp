// Links and file systems inside a card: the serial search never follows a link and
// never enters another file system, so the serial it finds is always that of a real
// file on the card's own volume, never another card's.
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/hostile/hostile_tree.h"

namespace hostile_test {
namespace {

namespace fs = std::filesystem;
using Files = std::vector<std::string>;

struct LinkCase {
  const char *label;
  std::function<void(const fs::path &card, const fs::path &other)> build;
  Files reached;
  std::optional<DWORD> found;
};

TEST_F(HostileTree, LinksAreNeverFollowed) {
  const LinkCase cases[] = {
      {"loops",
       [](const fs::path &card, const fs::path &) {
         fs::create_directories(card / "a");
         fs::create_directory_symlink(card, card / "loop");
         fs::create_directory_symlink("..", card / "a" / "up");
         fs::create_symlink("self", card / "a" / "self");
       },
       {},
       std::nullopt},
      {"loops beside a real file",
       [](const fs::path &card, const fs::path &) {
         fs::create_directory_symlink(card, card / "loop");
         fs::create_directories(card / "a");
         fs::create_directory_symlink("..", card / "a" / "up");
         std::ofstream(card / "a" / "real") << "x";
       },
       {"card/a/real"},
       kCardSerial},
      {"links to another card's file and folder",
       [](const fs::path &card, const fs::path &other) {
         fs::create_symlink("../other/secret", card / "relative");
         fs::create_symlink(other / "secret", card / "absolute");
         fs::create_directory_symlink(other, card / "folder");
         fs::create_directories(card / "deep");
         fs::create_directory_symlink("../../other", card / "deep" / "up");
       },
       {},
       std::nullopt},
      // A hard link is a file of the card's own volume, whatever other name it has.
      {"a hard link to another card's file",
       [](const fs::path &card, const fs::path &other) { fs::create_hard_link(other / "secret", card / "hard"); },
       {"card/hard"},
       kCardSerial},
  };
  for (const LinkCase &c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(temp_.path() / "card");
    fs::remove_all(temp_.path() / "other");
    recorder_.cards.clear();
    AddCard("Card", "card", kCardSerial);
    AddCard("Other", "other", kOtherSerial);
    temp_.File("other/secret", "other card");
    c.build(temp_.path() / "card", temp_.path() / "other");
    EXPECT_EQ(Reached("Card"), c.reached);
    EXPECT_EQ(Found("Card"), c.found);
    EXPECT_EQ(Found("Other"), kOtherSerial);
  }
}

// Unmounts what it mounted, whatever the test's outcome.
class Mount {
 public:
  Mount(const char *source, const fs::path &target, const char *type, unsigned long flags) : target_(target) {
    mounted_ = ::mount(source, target.c_str(), type, flags, type != nullptr ? "size=64k" : nullptr) == 0;
    error_ = errno;
  }
  ~Mount() {
    if (mounted_) ::umount2(target_.c_str(), MNT_DETACH);
  }
  Mount(const Mount &) = delete;
  Mount &operator=(const Mount &) = delete;
  bool mounted() const { return mounted_; }
  std::string why() const { return std::strerror(error_); }

 private:
  fs::path target_;
  bool mounted_ = false;
  int error_ = 0;
};

// Another card's file system bound into the card, and a file system of its own mounted
// on a folder of the card: neither is entered, so only the card's own file is reached.
TEST_F(HostileTree, FileSystemsMountedInsideTheCardAreNeverEntered) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting inside a card needs root";
  AddCard("Card", "card", kCardSerial);
  AddCard("Other", "other", kOtherSerial);
  Mount other("none", temp_.path() / "other", "tmpfs", 0);
  if (!other.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << other.why();
  temp_.File("other/secret", "other card");
  fs::path card = temp_.path() / "card";
  temp_.Folder("card/bound");
  temp_.Folder("card/inner");
  Mount bound((temp_.path() / "other").c_str(), card / "bound", nullptr, MS_BIND);
  ASSERT_TRUE(bound.mounted()) << bound.why();
  Mount inner("none", card / "inner", "tmpfs", 0);
  ASSERT_TRUE(inner.mounted()) << inner.why();
  std::ofstream(card / "inner" / "file") << "inner";
  std::filesystem::create_directories(card / "inner" / "deeper");
  std::ofstream(card / "inner" / "deeper" / "file") << "inner";

  EXPECT_EQ(Reached("Card"), Files{});
  EXPECT_EQ(Found("Card"), std::nullopt) << "a file only inside a nested file system gives no serial";
  EXPECT_EQ(Found("Other"), kOtherSerial);

  temp_.File("card/zz/own", "own");
  EXPECT_EQ(Reached("Card"), Files{"card/zz/own"});
  EXPECT_EQ(Found("Card"), kCardSerial);
}

}  // namespace
}  // namespace hostile_test
