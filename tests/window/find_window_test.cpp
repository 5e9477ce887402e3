#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/base/wide_text.h"
#include "platform/window/caption_lock.h"
#include "platform/window/headless_driver.h"
#include "platform/window/module_resources.h"
#include "tests/support/child_process.h"
#include "tests/support/scripted_card_source.h"
#include "tests/window/recording_dialog.h"

namespace window_test {
namespace {

namespace fs = std::filesystem;

// The other program: the helper, holding a window titled as asked.
class OtherProgram {
 public:
  explicit OtherProgram(const std::string &caption) {
    int toChild[2];
    int fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return;
    child_.emplace(std::vector<std::string>{TITLED_WINDOW_PROGRAM, caption},
                   test_support::ChildStreams{.inFd = toChild[0], .outFd = fromChild[1]});
    close(toChild[0]);
    close(fromChild[1]);
    input_ = toChild[1];
    output_ = fromChild[0];
  }

  ~OtherProgram() {
    Kill();
    if (input_ >= 0) close(input_);
    if (output_ >= 0) close(output_);
  }

  OtherProgram(const OtherProgram &) = delete;
  OtherProgram &operator=(const OtherProgram &) = delete;

  // The next line the program wrote, without its newline; empty at its end.
  std::string ReadLine() {
    std::string line;
    char c = 0;
    while (read(output_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

  // The program's answer to a command; empty when it could not be asked.
  std::string Ask(const std::string &command) {
    std::string line = command + "\n";
    if (write(input_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return {};
    return ReadLine();
  }

  bool Send(const std::string &command) { return Ask(command) == "ok"; }

  void Kill() {
    if (child_) child_->Kill();
  }

 private:
  std::optional<test_support::ChildProcess> child_;
  int input_ = -1;
  int output_ = -1;
};

class RuntimeFolder {
 public:
  RuntimeFolder() {
    if (const char *value = std::getenv("XDG_RUNTIME_DIR")) saved_ = value;
    fs::permissions(folder_.path(), fs::perms::owner_all, fs::perm_options::replace);
    Use(folder_.path().string());
  }
  ~RuntimeFolder() {
    if (saved_) {
      setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
  }
  RuntimeFolder(const RuntimeFolder &) = delete;
  RuntimeFolder &operator=(const RuntimeFolder &) = delete;

  static void Use(const std::string &path) { setenv("XDG_RUNTIME_DIR", path.c_str(), 1); }
  const fs::path &path() const { return folder_.path(); }
  const test_support::TempFolder &folder() const { return folder_; }

 private:
  test_support::TempFolder folder_;
  std::optional<std::string> saved_;
};

class FindWindowTest : public HeadlessDialogTest {
 protected:
  RuntimeFolder runtime_;
};

TEST_F(FindWindowTest, SeesAnotherProgramsWindowWhileItLives) {
  OtherProgram other("Memvista v1.00");
  ASSERT_EQ(other.ReadLine(), "ready");

  HWND found = FindWindowW(nullptr, u"Memvista v1.00");
  EXPECT_NE(found, nullptr);
  EXPECT_FALSE(IsWindow(found)) << "no operation of this process reaches the other's window";
  EXPECT_EQ(FindWindowW(nullptr, u"Memvista v2.00"), nullptr) << "another version's title differs";
  EXPECT_EQ(FindWindowW(nullptr, u"Memvista v1.0"), nullptr);

  ASSERT_TRUE(other.Send("caption Memvista \xC3\xBC"));
  EXPECT_EQ(FindWindowW(nullptr, u"Memvista v1.00"), nullptr) << "the old caption was given up";
  EXPECT_NE(FindWindowW(nullptr, u"Memvista \u00FC"), nullptr);

  ASSERT_TRUE(other.Send("caption Memvista v1.00"));
  ASSERT_NE(FindWindowW(nullptr, u"Memvista v1.00"), nullptr);
  other.Kill();
  EXPECT_EQ(FindWindowW(nullptr, u"Memvista v1.00"), nullptr) << "a killed program's window is gone";
  EXPECT_TRUE(fs::exists(runtime_.path() / "memvista" / platform::window::CaptionLockName(u"Memvista v1.00")))
      << "the lock file stays behind, and counts for nothing";
}

TEST_F(FindWindowTest, DestroyedWindowOfAnotherProgramIsGone) {
  OtherProgram other("Memvista v1.00");
  ASSERT_EQ(other.ReadLine(), "ready");
  ASSERT_TRUE(other.Send("destroy"));
  EXPECT_EQ(FindWindowW(nullptr, u"Memvista v1.00"), nullptr);
}

TEST_F(FindWindowTest, StaleLockFileNeverStopsAStart) {
  platform::UseDisplayDriver(&platform::HeadlessScreenStandIn());
  const std::u16string caption = u"Memvista v1.00";
  runtime_.folder().File("memvista/" + platform::window::CaptionLockName(caption), "");
  EXPECT_EQ(FindWindowW(nullptr, caption.c_str()), nullptr);

  HWND dialog = MakeDialog();
  EXPECT_EQ(FindWindowW(nullptr, caption.c_str()), nullptr) << "an empty caption matches nothing";
  ASSERT_TRUE(SetWindowTextW(dialog, caption.c_str()));
  EXPECT_EQ(FindWindowW(nullptr, caption.c_str()), dialog);
  EXPECT_EQ(FindWindowW(u"#32770", caption.c_str()), dialog);
  EXPECT_EQ(FindWindowW(u"Button", caption.c_str()), nullptr);
  EXPECT_TRUE(platform::window::CaptionIsHeld(caption)) << "other programs see it";
  DestroyWindow(dialog);
  EXPECT_FALSE(platform::window::CaptionIsHeld(caption)) << "destruction gave the lock up";
  EXPECT_EQ(FindWindowW(nullptr, caption.c_str()), nullptr);
}

// memvista-report's dialog lives on the headless display, which shows nothing: a Memvista
// started while the report runs must not take it for a running copy. Only a display
// that shows its windows to the user lets other programs see them, by the template's
// caption or a later one alike; the window's own process finds it either way.
TEST_F(FindWindowTest, OtherProgramsSeeOnlyWindowsShownToTheUser) {
  OtherProgram other("Another program");
  ASSERT_EQ(other.ReadLine(), "ready");
  DLGTEMPLATE titled{};
  titled.cx = 120;
  titled.cy = 80;
  titled.caption = u"Memvista v1.00";
  struct Case {
    const char *display;
    const platform::DisplayDriver *driver;
    bool captionOfTheTemplate;
    bool seenByOthers;
  } const cases[] = {
      {"headless, the template's caption", &platform::HeadlessDisplayDriver(), true, false},
      {"headless, a caption set later", &platform::HeadlessDisplayDriver(), false, false},
      {"standing in for a screen, the template's caption", &platform::HeadlessScreenStandIn(), true, true},
      {"standing in for a screen, a caption set later", &platform::HeadlessScreenStandIn(), false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.display);
    platform::UseDisplayDriver(c.driver);
    HWND dialog = c.captionOfTheTemplate
                      ? CreateDialogIndirectParamW(GetModuleHandleW(nullptr), &titled, nullptr, RecordingDialogProc, 0)
                      : MakeDialog();
    ASSERT_NE(dialog, nullptr);
    if (!c.captionOfTheTemplate) {
      ASSERT_TRUE(SetWindowTextW(dialog, u"Memvista v1.00"));
    }
    EXPECT_EQ(FindWindowW(nullptr, u"Memvista v1.00"), dialog);
    EXPECT_EQ(other.Ask("find Memvista v1.00"), c.seenByOthers ? "found" : "not found");
    DestroyWindow(dialog);
    EXPECT_EQ(other.Ask("find Memvista v1.00"), "not found");
  }
}

TEST_F(FindWindowTest, LockNamesAreSafeFileNames) {
  const std::u16string cases[] = {u"Memvista v1.00", u"../../etc/passwd", u"a/b\\c", std::u16string(300, u'x'),
                                  u"\u00FC\u00DF"};
  for (const std::u16string &caption : cases) {
    std::string name = platform::window::CaptionLockName(caption);
    SCOPED_TRACE(name);
    EXPECT_LE(name.size(), 255u);
    EXPECT_EQ(name.find_first_not_of("0123456789abcdefch-.lok"), std::string::npos);
  }
  EXPECT_NE(platform::window::CaptionLockName(std::u16string(300, u'x')),
            platform::window::CaptionLockName(std::u16string(301, u'x')));
  EXPECT_NE(platform::window::CaptionLockName(u"Memvista v1.00"), platform::window::CaptionLockName(u"memvista v1.00"));
}

TEST_F(FindWindowTest, RefusesRuntimeFoldersThatAreNotTheUsersOwn) {
  struct Case {
    const char *name;
    fs::perms mode;
    bool symbolicLink;
    bool otherOwner;
    bool accepted;
  } const cases[] = {
      {"private", fs::perms::owner_all, false, false, true},
      {"writable by others", fs::perms::all, false, false, false},
      {"writable by the group", fs::perms::owner_all | fs::perms::group_all, false, false, false},
      {"readable by others", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec, false, false,
       true},
      {"a symbolic link to a private folder", fs::perms::owner_all, true, false, false},
      {"another user's", fs::perms::owner_all, false, true, false},
  };
  for (const Case &one : cases) {
    SCOPED_TRACE(one.name);
    if (one.otherOwner && geteuid() != 0) {
      std::cout << "skipping '" << one.name << "': making another user's folder needs root\n";
      continue;
    }
    fs::path folder = runtime_.folder().Folder(one.name);
    fs::permissions(folder, one.mode, fs::perm_options::replace);
    fs::path used = folder;
    if (one.symbolicLink) {
      used = runtime_.path() / (std::string(one.name) + " (link)");
      fs::create_directory_symlink(folder, used);
    }
    if (one.otherOwner) {
      ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    }
    RuntimeFolder::Use(used.string());

    EXPECT_EQ(platform::window::CaptionLockFolder().has_value(), one.accepted);
    EXPECT_EQ(fs::exists(folder / "memvista"), one.accepted) << "a refused folder is left as it was";
    std::optional<platform::window::CaptionLock> lock = platform::window::CaptionLock::Take(u"Memvista v1.00");
    EXPECT_EQ(lock.has_value(), one.accepted);
    EXPECT_EQ(platform::window::CaptionIsHeld(u"Memvista v1.00"), one.accepted);
  }

  // A lock folder that others may write to is refused just the same.
  fs::path base = runtime_.folder().Folder("open lock folder");
  fs::permissions(base, fs::perms::owner_all, fs::perm_options::replace);
  fs::create_directory(base / "memvista");
  fs::permissions(base / "memvista", fs::perms::all, fs::perm_options::replace);
  RuntimeFolder::Use(base.string());
  EXPECT_FALSE(platform::window::CaptionLockFolder().has_value());

  // Without a runtime folder, or with a relative one, other programs are not seen.
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_FALSE(platform::window::CaptionLockFolder().has_value());
  RuntimeFolder::Use("relative/folder");
  EXPECT_FALSE(platform::window::CaptionLockFolder().has_value());
}

}  // namespace
}  // namespace window_test
