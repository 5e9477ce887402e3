// The memvista executable on a real X server (Xvfb), under a real window manager
// (openbox): the window manager's hints of its fixed-size dialog, and its window
// destroyed by another client.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

#include "tests/support/scripted_card_source.h"
#include "tests/ui/child_process.h"
#include "tests/ui/x_server.h"

namespace {

using ui_test::Child;
using ui_test::ExpectExitsWith;
using ui_test::HasCommand;
using ui_test::kPatience;
using ui_test::Output;
using ui_test::UseOwnRuntimeFolder;
using ui_test::WindowAppears;
using ui_test::XServer;
using namespace std::chrono_literals;

const std::u16string kTitle = u"Memvista v1.00";

class X11DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *tool : {"Xvfb", "xdotool", "xprop", "openbox"}) {
      if (!HasCommand(tool)) GTEST_SKIP() << tool << " is missing (scripts/packages.txt installs it)";
    }
    ASSERT_FALSE(x_.Display().empty()) << "Xvfb did not start";
    runtime_ = UseOwnRuntimeFolder(folder_);
    setenv("DISPLAY", x_.Display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QT_QPA_PLATFORM");
    unsetenv("MEMVISTA_EXIT_WHEN_DRAWN");
    setenv("LC_ALL", "C", 1);
  }

  // Starts openbox and waits until it manages the screen.
  void StartWindowManager() {
    windowManager_.emplace(std::vector<std::string>{"openbox", "--sm-disable"},
                           ui_test::ChildStreams{.err = "/dev/null"});
    ASSERT_TRUE(windowManager_->Started());
    for (auto deadline = std::chrono::steady_clock::now() + kPatience; std::chrono::steady_clock::now() < deadline;) {
      std::optional<std::string> root = Output("xprop -root _NET_SUPPORTING_WM_CHECK");
      if (root && root->find("window id") != std::string::npos) return;
      std::this_thread::sleep_for(20ms);
    }
    FAIL() << "openbox never took over the screen";
  }

  // The X window of memvista's dialog, as a number xprop and xdotool take.
  std::string DialogXWindow() {
    for (auto deadline = std::chrono::steady_clock::now() + kPatience; std::chrono::steady_clock::now() < deadline;) {
      std::optional<std::string> found = Output("xdotool search --onlyvisible --name '^Memvista v1\\.00$'");
      if (found && !found->empty()) return found->substr(0, found->find('\n'));
      std::this_thread::sleep_for(20ms);
    }
    return "";
  }

  // What is known when the dialog's window never showed: whether the program still runs
  // (or how it ended) and which windows of that title the X server has, shown or not.
  static std::string NoWindow(Child &program) {
    std::string why = "no X window titled Memvista v1.00; memvista ";
    if (program.Running()) {
      why += "still runs";
    } else if (WIFEXITED(program.Status())) {
      why += "ended with " + std::to_string(WEXITSTATUS(program.Status()));
    } else {
      why += "was ended by signal " + std::to_string(WTERMSIG(program.Status()));
    }
    std::optional<std::string> any = Output("xdotool search --name '^Memvista v1\\.00$'");
    while (any && !any->empty() && any->back() == '\n') any->pop_back();
    why += "; windows of that title, shown or not: [" + (any ? *any : std::string("xdotool failed")) + "]";
    if (any && !any->empty()) {
      std::optional<std::string> state =
          Output("xwininfo -id " + any->substr(0, any->find('\n')) + " | grep 'Map State'");
      if (state) why += ";" + *state;
    }
    // Where each of its threads waits: the state, the kernel function and the system call
    // (its number first) of each.
    if (program.Running()) {
      std::string tasks = "/proc/" + std::to_string(program.Pid()) + "/task";
      std::optional<std::string> waits = Output(
          "for t in " + tasks +
          "/*; do echo \"$(cat $t/comm) $(awk '{print $3}' $t/stat) $(cat $t/wchan) [$(cat $t/syscall)]\"; done");
      if (waits) why += "\nits threads (name, state, waiting in, system call):\n" + *waits;
    }
    return why;
  }

  XServer x_;
  test_support::TempFolder folder_;
  std::filesystem::path runtime_;
  std::optional<Child> windowManager_;
};

// Another client destroys the window: the program ends as after its close box, and its
// title is free again for the next start.
TEST_F(X11DesktopTest, AWindowDestroyedByAnotherClientEndsTheProgramWithZeroAndFreesItsTitle) {
  Child program({MEMVISTA_BINARY});
  ASSERT_TRUE(program.Started());
  ASSERT_TRUE(WindowAppears(kTitle)) << "memvista never opened its window";
  std::string window = DialogXWindow();
  ASSERT_FALSE(window.empty()) << NoWindow(program);

  ASSERT_TRUE(Output("xdotool windowclose " + window));
  ASSERT_NO_FATAL_FAILURE(ExpectExitsWith(program, 0, "memvista ran on without its window"));
  EXPECT_EQ(FindWindowW(nullptr, kTitle.c_str()), nullptr) << "the title stayed taken";

  Child next({MEMVISTA_BINARY});
  ASSERT_TRUE(next.Started());
  EXPECT_TRUE(WindowAppears(kTitle)) << "the next start did not open its window";
  EXPECT_TRUE(next.Running());
}

// The window's ICCCM state as the window manager keeps it ("Normal", "Iconic"), and the
// window the window manager calls active, in hex as xprop prints it.
std::string WindowState(const std::string &window) {
  std::optional<std::string> state = Output("xprop -id " + window + " WM_STATE");
  std::smatch found;
  if (!state || !std::regex_search(*state, found, std::regex("window state: (\\w+)"))) return "";
  return found[1];
}

std::string ActiveWindow() {
  std::optional<std::string> active = Output("xprop -root _NET_ACTIVE_WINDOW");
  std::smatch found;
  if (!active || !std::regex_search(*active, found, std::regex("window id # (0x[0-9a-f]+)"))) return "";
  return found[1];
}

std::string Hex(const std::string &decimal) {
  std::ostringstream hex;
  hex << "0x" << std::hex << std::stoul(decimal);
  return hex.str();
}

// Waits until check holds; false when it never does.
bool Eventually(const std::function<bool()> &check) {
  for (auto deadline = std::chrono::steady_clock::now() + kPatience; std::chrono::steady_clock::now() < deadline;) {
    if (check()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// A second start brings the minimised first window back and makes it the active one,
// then ends with 0; the first goes on.
TEST_F(X11DesktopTest, ASecondStartBringsTheMinimisedFirstWindowToTheFront) {
  StartWindowManager();
  Child first({MEMVISTA_BINARY});
  ASSERT_TRUE(first.Started());
  std::string window = DialogXWindow();
  ASSERT_FALSE(window.empty()) << NoWindow(first);
  ASSERT_TRUE(Eventually([&] { return WindowState(window) == "Normal"; })) << WindowState(window);

  ASSERT_TRUE(Output("xdotool windowminimize " + window));
  ASSERT_TRUE(Eventually([&] { return WindowState(window) == "Iconic"; })) << "the window manager did not minimise it";

  Child second({MEMVISTA_BINARY});
  ASSERT_TRUE(second.Started());
  ASSERT_NO_FATAL_FAILURE(ExpectExitsWith(second, 0, "the second start kept running"));
  EXPECT_TRUE(Eventually([&] { return WindowState(window) == "Normal"; })) << "still " << WindowState(window);
  EXPECT_TRUE(Eventually([&] { return ActiveWindow() == Hex(window); }))
      << "the active window is " << ActiveWindow() << ", not " << Hex(window);
  EXPECT_TRUE(first.Running());
}

// The Motif hints' bits, as window managers read them.
constexpr unsigned long kMotifFunctions = 1, kMotifDecorations = 2;
constexpr unsigned long kFunctionMinimize = 8, kFunctionMaximize = 16, kFunctionClose = 32, kFunctionMove = 4;
constexpr unsigned long kDecorationTitle = 8, kDecorationMenu = 16, kDecorationMinimize = 32, kDecorationMaximize = 64;

// A fixed-size dialog with a caption, a system menu and a close box: the window
// manager learns that it can neither be resized nor maximised or minimised.
TEST_F(X11DesktopTest, TheWindowManagerLearnsOfAFixedSizeDialogWithACloseBoxAlone) {
  StartWindowManager();
  Child program({MEMVISTA_BINARY});
  ASSERT_TRUE(program.Started());
  std::string window = DialogXWindow();
  ASSERT_FALSE(window.empty()) << NoWindow(program);
  std::optional<std::string> geometry = Output("xdotool getwindowgeometry " + window);
  ASSERT_TRUE(geometry);
  std::smatch size;
  ASSERT_TRUE(std::regex_search(*geometry, size, std::regex("Geometry: (\\d+)x(\\d+)"))) << *geometry;

  // The size hints: minimum and maximum both the window's own size.
  std::optional<std::string> sizeHints = Output("xprop -id " + window + " WM_NORMAL_HINTS");
  ASSERT_TRUE(sizeHints);
  std::string fixed = size[1].str() + " by " + size[2].str();
  EXPECT_NE(sizeHints->find("program specified minimum size: " + fixed), std::string::npos) << *sizeHints;
  EXPECT_NE(sizeHints->find("program specified maximum size: " + fixed), std::string::npos) << *sizeHints;

  // The Motif hints: moving and closing, a title and a menu; no minimise or maximise.
  std::optional<std::string> motif = Output("xprop -id " + window + " _MOTIF_WM_HINTS");
  ASSERT_TRUE(motif);
  std::smatch fields;
  ASSERT_TRUE(std::regex_search(*motif, fields, std::regex("= (0x[0-9a-f]+), (0x[0-9a-f]+), (0x[0-9a-f]+)"))) << *motif;
  unsigned long flags = std::stoul(fields[1], nullptr, 16);
  unsigned long functions = std::stoul(fields[2], nullptr, 16);
  unsigned long decorations = std::stoul(fields[3], nullptr, 16);
  ASSERT_EQ(flags & (kMotifFunctions | kMotifDecorations), kMotifFunctions | kMotifDecorations) << *motif;
  EXPECT_EQ(functions & (kFunctionMinimize | kFunctionMaximize), 0u) << *motif;
  EXPECT_EQ(functions & (kFunctionClose | kFunctionMove), kFunctionClose | kFunctionMove) << *motif;
  EXPECT_EQ(decorations & (kDecorationMinimize | kDecorationMaximize), 0u) << *motif;
  EXPECT_EQ(decorations & (kDecorationTitle | kDecorationMenu), kDecorationTitle | kDecorationMenu) << *motif;

  // What openbox makes of them: it may be closed and moved, never resized or maximised.
  std::optional<std::string> actions;
  for (auto deadline = std::chrono::steady_clock::now() + kPatience; std::chrono::steady_clock::now() < deadline;) {
    actions = Output("xprop -id " + window + " _NET_WM_ALLOWED_ACTIONS");
    if (actions && actions->find("_NET_WM_ACTION_CLOSE") != std::string::npos) break;
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(actions);
  EXPECT_NE(actions->find("_NET_WM_ACTION_CLOSE"), std::string::npos) << *actions;
  EXPECT_NE(actions->find("_NET_WM_ACTION_MOVE"), std::string::npos) << *actions;
  for (const char *never : {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"}) {
    EXPECT_EQ(actions->find(never), std::string::npos) << never << " in " << *actions;
  }
  EXPECT_TRUE(program.Running());
}

}  // namespace
