// Child processes for the tests that run programs for real, and waiting for a window of
// another process to appear.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/window_api.h"
#include "tests/support/scripted_card_source.h"

extern char **environ;

namespace ui_test {

using namespace std::chrono_literals;

// Long enough for a start on a loaded machine; only a hang ever waits this long.
constexpr auto kPatience = 60s;

// A child process, killed when the test is done with it.
class Child {
 public:
  // errorsTo: a file that receives the child's standard error; empty: the test's own.
  // extraDescriptor: given to the child as descriptor 3 when not negative.
  explicit Child(std::vector<std::string> arguments, const std::string &errorsTo = "", int extraDescriptor = -1) {
    std::vector<char *> argv;
    for (std::string &argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!errorsTo.empty()) {
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorsTo.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    if (extraDescriptor >= 0) posix_spawn_file_actions_adddup2(&actions, extraDescriptor, 3);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child &) = delete;
  Child &operator=(const Child &) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  bool Running() {
    if (exited_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      status_ = status;
    }
    return !exited_;
  }

  // Waits for the child to end by itself; false when it is still running after a while.
  bool WaitForExit() {
    for (auto deadline = std::chrono::steady_clock::now() + kPatience; std::chrono::steady_clock::now() < deadline;) {
      if (!Running()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  int Status() const { return status_; }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = 0;
};

// Waits for child to end by itself, a fatal failure (saying why) when it does not, and
// checks that it exited normally with code. Call it inside ASSERT_NO_FATAL_FAILURE, so
// that a child that runs on ends the test.
inline void ExpectExitsWith(Child &child, int code, const std::string &why = "") {
  ASSERT_TRUE(child.WaitForExit()) << why;
  EXPECT_TRUE(WIFEXITED(child.Status())) << "ended by signal " << WTERMSIG(child.Status());
  EXPECT_EQ(WEXITSTATUS(child.Status()), code);
}

// A runtime folder of the test's own (<folder>/runtime, the user's alone), set as
// XDG_RUNTIME_DIR: windows are seen across processes through it, so the test is kept
// apart from every other copy running on this machine.
inline std::filesystem::path UseOwnRuntimeFolder(test_support::TempFolder &folder) {
  std::filesystem::path runtime = folder.Folder("runtime");
  chmod(runtime.c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  return runtime;
}

inline bool WindowAppears(const std::u16string &caption) {
  for (auto deadline = std::chrono::steady_clock::now() + kPatience; std::chrono::steady_clock::now() < deadline;) {
    if (FindWindowW(nullptr, caption.c_str()) != nullptr) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

}  // namespace ui_test
