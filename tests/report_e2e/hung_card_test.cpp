// memvista-report with a card whose device never answers: a FUSE file system
// (hung_file_system.py) that lets its root be looked at but never answers a listing, a
// lookup or a free-space request. The kernel holds the report in the call, as it holds
// df and lsblk; the card read before it is printed all the same, as text or as the
// start of a JSON array that is whole once closed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "tests/report/report_run.h"
#include "tests/report_e2e/mounted_volume.h"
#include "tests/support/child_process.h"
#include "tests/support/scripted_card_source.h"

namespace {

using report_e2e::IsMounted;
using report_test::ReadWhole;

constexpr const char *kPython = "/usr/bin/python3";   // Debian's, which sees python3-fusepy
constexpr auto kPatience = std::chrono::seconds(60);  // for a loaded machine; an event ends every wait sooner

// A program started in the background, its output going to files; killed and reaped when
// the object goes.
test_support::ChildProcess Background(const std::vector<std::string> &argv, const std::string &out,
                                      const std::string &err) {
  return test_support::ChildProcess(argv, {.in = "/dev/null", .out = out, .err = err});
}

// The hung file system mounted on a folder, and taken down when the object goes: its
// daemon ended, which aborts every call waiting on it, and the mount detached.
class HungMount {
 public:
  static std::string WhyNot() {
    if (geteuid() != 0) return "needs root to mount a FUSE file system";
    if (access("/dev/fuse", R_OK | W_OK) != 0) return "this machine has no /dev/fuse";
    if (access(kPython, X_OK) != 0) return std::string(kPython) + " is not installed";
    report_test::ProgramRun probe =
        report_test::RunProgram({kPython, "-c", "try:\n import fuse\nexcept ImportError:\n import fusepy"});
    if (probe.exitCode != 0) return "python3-fusepy is not installed";
    return "";
  }

  explicit HungMount(const std::string &folder) : folder_(folder) {
    std::string log = (work_.path() / "daemon.log").string();
    daemon_ = std::make_unique<test_support::ChildProcess>(
        Background({kPython, std::string(MEMVISTA_E2E_SOURCE) + "/hung_file_system.py", folder}, log, log));
    auto until = std::chrono::steady_clock::now() + kPatience;
    while (!IsMounted(folder_)) {
      if (!daemon_->Running() || std::chrono::steady_clock::now() > until) {
        failure_ = "the FUSE file system did not mount: " + ReadWhole(log);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~HungMount() { Stop(); }
  // Ends the daemon, so that every call waiting on the file system fails, and detaches
  // the mount.
  void Stop() {
    daemon_.reset();
    if (IsMounted(folder_)) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  HungMount(const HungMount &) = delete;
  HungMount &operator=(const HungMount &) = delete;

  const std::string &failure() const { return failure_; }

 private:
  test_support::TempFolder work_;
  std::string folder_;
  std::unique_ptr<test_support::ChildProcess> daemon_;
  std::string failure_;
};

struct OutputCase {
  bool json;
  const char *cardEnd;  // what ends a card's facts in the output
};

void PrintTo(const OutputCase &output, std::ostream *out) {
  *out << (output.json ? "json" : "text");
}

class HungCard : public ::testing::TestWithParam<OutputCase> {};

TEST_P(HungCard, TheCardReadBeforeItIsPrinted) {
  if (std::string why = HungMount::WhyNot(); !why.empty()) GTEST_SKIP() << why;
  test_support::TempFolder root;
  root.File("proc/self/mountinfo",
            "36 22 0:70 / /media/A_GOOD rw - ext4 /dev/sdy1 rw\n"
            "37 22 0:71 / /media/B_HUNG rw - fuseblk /dev/sdz1 rw\n");
  root.File("media/A_GOOD/notes.txt", "on a card that answers\n");
  std::string hungFolder = root.Folder("media/B_HUNG").string();
  HungMount hung(hungFolder);
  if (!hung.failure().empty()) GTEST_SKIP() << hung.failure();

  std::string out = (root.path() / "report.out").string();
  std::vector<std::string> argv = {MEMVISTA_REPORT_PROGRAM, "--sysroot", root.path().string()};
  if (GetParam().json) argv.push_back("--json");
  test_support::ChildProcess report = Background(argv, out, (root.path() / "report.err").string());
  ASSERT_TRUE(report.Started());
  auto until = std::chrono::steady_clock::now() + kPatience;
  while (ReadWhole(out).find(GetParam().cardEnd) == std::string::npos && report.Running() &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  bool held = report.Running();
  std::string printed = ReadWhole(out);
  report.Signal(SIGKILL);  // it ends once the file system no longer holds it
  hung.Stop();
  std::string capacity = report_test::StatvfsTexts((root.path() / "media/A_GOOD").string()).capacity;

  EXPECT_TRUE(held) << "the hung card did not hold the report: " << printed;
  EXPECT_EQ(printed.find("B_HUNG"), std::string::npos) << printed;
  if (GetParam().json) {
    std::optional<std::vector<report_test::ReportCard>> cards = report_test::ParseJsonReport(printed + "\n]}\n");
    ASSERT_TRUE(cards.has_value()) << printed;
    ASSERT_EQ(cards->size(), 1u) << printed;
    EXPECT_EQ((*cards)[0]["name"], "A_GOOD");
    EXPECT_EQ((*cards)[0]["capacity"], capacity);
  } else {
    EXPECT_TRUE(printed.starts_with("Drive:           A_GOOD\nMemory:          " + capacity + "\n")) << printed;
    EXPECT_TRUE(printed.ends_with("Card identifier:\n")) << printed;
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, HungCard,
                         ::testing::Values(OutputCase{false, "Card identifier:"}, OutputCase{true, "\"card_id\""}),
                         [](const ::testing::TestParamInfo<OutputCase> &param) {
                           return std::string(param.param.json ? "Json" : "Text");
                         });

}  // namespace
