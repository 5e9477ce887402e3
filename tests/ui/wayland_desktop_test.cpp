// The memvista executable on a real Wayland compositor: Weston's headless backend,
// started by the test in a runtime folder of its own.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

#include "tests/support/scripted_card_source.h"
#include "tests/ui/child_process.h"

namespace {

using ui_test::Child;
using ui_test::ExpectExitsWith;
using ui_test::kPatience;
using ui_test::UseOwnRuntimeFolder;
using ui_test::WindowAppears;
using namespace std::chrono_literals;

const std::u16string kTitle = u"Memvista v1.00";
constexpr const char *kSocket = "memvista-test";

bool Accepts(const std::string &path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (descriptor < 0) return false;
  bool connected = connect(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
  close(descriptor);
  return connected;
}

std::string Contents(const std::filesystem::path &file) {
  std::stringstream read;
  read << std::ifstream(file).rdbuf();
  return read.str();
}

class WaylandDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (system("command -v weston >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "weston is missing (scripts/packages.txt installs it)";
    }
    // The compositor's socket and the program's caption locks live in this folder,
    // which both insist is the user's alone.
    runtime_ = UseOwnRuntimeFolder(folder_);
    unsetenv("DISPLAY");
    unsetenv("QT_QPA_PLATFORM");
    unsetenv("MEMVISTA_EXIT_WHEN_DRAWN");
    unsetenv("WAYLAND_DEBUG");
    setenv("LC_ALL", "C", 1);

    compositor_.emplace(std::vector<std::string>{"weston", "--backend=headless-backend.so",
                                                 std::string("--socket=") + kSocket, "--idle-time=0"},
                        ui_test::ChildStreams{.err = (folder_.path() / "weston.log").string()});
    ASSERT_TRUE(compositor_->Started());
    for (auto deadline = std::chrono::steady_clock::now() + kPatience; std::chrono::steady_clock::now() < deadline;) {
      if (Accepts((runtime_ / kSocket).string())) break;
      ASSERT_TRUE(compositor_->Running()) << "weston ended: " << Contents(folder_.path() / "weston.log");
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(Accepts((runtime_ / kSocket).string())) << "weston never opened its socket";
    setenv("WAYLAND_DISPLAY", kSocket, 1);
  }

  void TearDown() override { unsetenv("WAYLAND_DISPLAY"); }

  test_support::TempFolder folder_;
  std::filesystem::path runtime_;
  std::optional<Child> compositor_;
};

TEST_F(WaylandDesktopTest, TheFixedSizeWindowOpensWithItsTitleASecondCopyEndsAtOnceAndClosingEndsTheFirstWithZero) {
  // The client's side of the protocol, logged, shows what the compositor was asked.
  setenv("WAYLAND_DEBUG", "client", 1);
  std::string protocol = (folder_.path() / "protocol.log").string();
  Child first({MEMVISTA_BINARY}, {.err = protocol});
  unsetenv("WAYLAND_DEBUG");
  ASSERT_TRUE(first.Started());
  ASSERT_TRUE(WindowAppears(kTitle)) << "memvista opened no window: " << Contents(protocol).substr(0, 2000);
  std::string asked;
  for (auto deadline = std::chrono::steady_clock::now() + kPatience; std::chrono::steady_clock::now() < deadline;) {
    asked = Contents(protocol);
    if (asked.find("wl_surface") != std::string::npos && asked.find(".commit()") != std::string::npos &&
        asked.find("set_title(\"Memvista v1.00\")") != std::string::npos) {
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_NE(asked.find("xdg_toplevel"), std::string::npos) << "no toplevel window asked for";
  EXPECT_NE(asked.find("set_title(\"Memvista v1.00\")"), std::string::npos) << "the title never reached weston";
  EXPECT_NE(asked.find(".commit()"), std::string::npos) << "no surface was shown";
  EXPECT_EQ(asked.find("The Wayland connection broke"), std::string::npos);
  // A fixed size: the compositor is told the same smallest and largest size.
  std::smatch smallest, largest;
  ASSERT_TRUE(std::regex_search(asked, smallest, std::regex("set_min_size\\((\\d+), (\\d+)\\)")));
  ASSERT_TRUE(std::regex_search(asked, largest, std::regex("set_max_size\\((\\d+), (\\d+)\\)")));
  EXPECT_EQ(smallest[1].str() + "x" + smallest[2].str(), largest[1].str() + "x" + largest[2].str());
  EXPECT_NE(smallest[1].str(), "0");

  Child second({MEMVISTA_BINARY});
  ASSERT_TRUE(second.Started());
  ASSERT_NO_FATAL_FAILURE(ExpectExitsWith(second, 0, "the second copy kept running"));
  EXPECT_TRUE(first.Running());

  // No other client can reach a window's close box on Wayland; a stop signal asks the
  // window to close in the same way.
  ASSERT_EQ(kill(first.Pid(), SIGTERM), 0);
  ASSERT_NO_FATAL_FAILURE(ExpectExitsWith(first, 0, "memvista did not close"));
  EXPECT_EQ(FindWindowW(nullptr, kTitle.c_str()), nullptr) << "the title stayed taken";
  EXPECT_TRUE(compositor_->Running());
}

}  // namespace
