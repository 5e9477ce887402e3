// The memvista executable as real processes: without a display, and started while a
// window of the same title exists (on the offscreen Qt platform).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/window_api.h"
#include "tests/support/scripted_card_source.h"
#include "tests/support/test_locale.h"
#include "tests/ui/child_process.h"

namespace {

using ui_test::Child;
using ui_test::ExpectExitsWith;
using ui_test::UseOwnRuntimeFolder;
using ui_test::WindowAppears;

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_ = UseOwnRuntimeFolder(folder_);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("LC_ALL", "C", 1);
    unsetenv("MEMVISTA_EXIT_WHEN_DRAWN");
  }

  test_support::TempFolder folder_;
  std::filesystem::path runtime_;
};

TEST_F(ProcessTest, WithoutADisplayItSaysWhatIsMissingAndHowToRunIt) {
  unsetenv("QT_QPA_PLATFORM");
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  std::string errors = (folder_.path() / "stderr").string();
  Child program({MEMVISTA_BINARY}, {.err = errors});
  ASSERT_TRUE(program.Started());
  ASSERT_NO_FATAL_FAILURE(ExpectExitsWith(program, 1));
  std::stringstream said;
  said << std::ifstream(errors).rdbuf();
  std::string line = said.str();
  EXPECT_EQ(line.rfind("memvista: ", 0), 0u) << line;
  EXPECT_NE(line.find("DISPLAY"), std::string::npos) << line;
  EXPECT_NE(line.find("QT_QPA_PLATFORM=offscreen"), std::string::npos) << line;
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
}

// The start-up timing switch of the benchmarks: the window closes once it has been drawn.
TEST_F(ProcessTest, WithTheTimingSwitchItEndsWithZeroOnceItsWindowIsDrawn) {
  setenv("MEMVISTA_EXIT_WHEN_DRAWN", "1", 1);
  Child program({MEMVISTA_BINARY});
  ASSERT_TRUE(program.Started());
  ASSERT_NO_FATAL_FAILURE(ExpectExitsWith(program, 0, "memvista kept running after its first paint"));
}

TEST_F(ProcessTest, TheSecondCopyEndsAtOnceWithZeroAndTheFirstGoesOn) {
  Child first({MEMVISTA_BINARY});
  ASSERT_TRUE(first.Started());
  ASSERT_TRUE(WindowAppears(u"Memvista v1.00")) << "the first copy never opened its window";

  Child second({MEMVISTA_BINARY});
  ASSERT_TRUE(second.Started());
  ASSERT_NO_FATAL_FAILURE(ExpectExitsWith(second, 0, "the second copy kept running"));

  EXPECT_TRUE(first.Running());
  EXPECT_NE(FindWindowW(nullptr, u"Memvista v1.00"), nullptr);
}

// Two copies started at the same instant: the look for the running copy and the taking
// of the title are one step, so exactly one window remains, however the starts fall.
TEST_F(ProcessTest, TwoCopiesStartedAtTheSameInstantLeaveExactlyOne) {
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Both wait at a gate that opens for both at once, then become memvista.
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<Child> copies;
    copies.reserve(2);
    for (int i = 0; i < 2; ++i) {
      copies.push_back(Child::Fork([&gate] {
        close(gate[1]);
        char c = 0;
        [[maybe_unused]] ssize_t opened = read(gate[0], &c, 1);
        execl(MEMVISTA_BINARY, MEMVISTA_BINARY, static_cast<char *>(nullptr));
        return 127;
      }));
      ASSERT_TRUE(copies.back().Started());
    }
    close(gate[0]);
    close(gate[1]);

    // One of them ends with 0; the other stays with its window.
    int ended = -1;
    for (auto deadline = std::chrono::steady_clock::now() + ui_test::kPatience;
         ended < 0 && std::chrono::steady_clock::now() < deadline;) {
      for (int i = 0; i < 2 && ended < 0; ++i) {
        if (!copies[i].Running()) ended = i;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    int status = ended >= 0 ? copies[ended].Status() : 0;
    bool survivorRuns = ended >= 0 && WindowAppears(u"Memvista v1.00") && copies[1 - ended].Running();
    for (Child &copy : copies) copy.Kill();
    ASSERT_GE(ended, 0) << "both copies kept running";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the copy that ended: status " << status;
    ASSERT_TRUE(survivorRuns) << "no copy stayed with its window";
  }
}

// The title, and with it the single-instance check, is the same in every locale: a copy
// started in the C locale finds the window of one running under a decimal-comma locale.
class CopiesInTwoLocalesTest : public ProcessTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(CopiesInTwoLocalesTest, ACopyInTheCLocaleEndsWhileTheOtherRuns) {
  std::optional<test_support::TestLocale> locale = test_support::UsableLocale(GetParam(), folder_.path());
  ASSERT_TRUE(locale);
  ASSERT_EQ(test_support::DecimalPointOf(*locale), ",");
  test_support::UseLocaleInEnvironment(*locale);
  Child first({MEMVISTA_BINARY});
  ASSERT_TRUE(first.Started());
  ASSERT_TRUE(WindowAppears(u"Memvista v1.00")) << "no window titled \"Memvista v1.00\" under " << locale->name;

  setenv("LC_ALL", "C", 1);
  unsetenv("LOCPATH");
  Child second({MEMVISTA_BINARY});
  ASSERT_TRUE(second.Started());
  ASSERT_NO_FATAL_FAILURE(ExpectExitsWith(second, 0, "the copy in the C locale kept running"));
  EXPECT_TRUE(first.Running());
}

INSTANTIATE_TEST_SUITE_P(DecimalComma, CopiesInTwoLocalesTest, ::testing::Values("de_DE", "fr_FR"),
                         [](const ::testing::TestParamInfo<const char *> &testCase) {
                           return std::string(testCase.param);
                         });

struct HolderCase {
  const char *caption;
  bool stopsTheStart;
};
void PrintTo(const HolderCase &c, std::ostream *out) {
  *out << c.caption;
}

class WindowOfAnotherProgramTest : public ProcessTest, public ::testing::WithParamInterface<HolderCase> {};

TEST_P(WindowOfAnotherProgramTest, OnlyTheExactTitleStopsTheStart) {
  const HolderCase &holderCase = GetParam();
  Child holder({TITLED_WINDOW_PROGRAM, holderCase.caption});
  ASSERT_TRUE(holder.Started());
  std::u16string holderCaption(holderCase.caption,
                               holderCase.caption + std::char_traits<char>::length(holderCase.caption));
  ASSERT_TRUE(WindowAppears(holderCaption)) << "the helper never showed its window";

  Child program({MEMVISTA_BINARY});
  ASSERT_TRUE(program.Started());
  if (holderCase.stopsTheStart) {
    ASSERT_NO_FATAL_FAILURE(
        ExpectExitsWith(program, 0, std::string("memvista started beside a window titled ") + holderCase.caption));
  } else {
    EXPECT_TRUE(WindowAppears(u"Memvista v1.00")) << "memvista did not open its window";
    EXPECT_TRUE(program.Running());
  }
  EXPECT_TRUE(holder.Running());
}

INSTANTIATE_TEST_SUITE_P(HolderCaptions, WindowOfAnotherProgramTest,
                         ::testing::Values(HolderCase{"Memvista v1.00", true}, HolderCase{"Memvista v0.90", false}));

}  // namespace
