// Running the program for real: its exit, a runtime folder of the test's own, and waiting
// for a window of another process to appear (the child processes are those of
// tests/support/child_process.h).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/window_api.h"
#include "tests/support/child_process.h"
#include "tests/support/scripted_card_source.h"

namespace ui_test {

using namespace std::chrono_literals;

inline constexpr auto kPatience = test_support::kChildPatience;

using Child = test_support::ChildProcess;
using test_support::ChildStreams;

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
