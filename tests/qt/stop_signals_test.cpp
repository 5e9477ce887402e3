// The stop signals as a program meets them: the first asks to close, and when that close
// never finishes, a second one of any of the three ends the process.
#include "platform/qt/stop_signals.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstring>
#include <ostream>
#include <string>

#include "tests/support/child_process.h"

namespace {

struct SignalPair {
  int first;
  int second;
};

void PrintTo(const SignalPair &pair, std::ostream *out) {
  *out << sigabbrev_np(pair.first) << " then " << sigabbrev_np(pair.second);
}

class StopSignalsTest : public ::testing::TestWithParam<SignalPair> {};

// In a child: a close that never finishes (the stop is only counted), the first signal,
// then the second. Exit code 0 says the second signal left the process alive; 1 that the
// first never reached the stop.
int RunChild(SignalPair pair) {
  int argc = 1;
  char name[] = "stop_signals_test";
  char *argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);
  int stops = 0;
  platform::qt::StopSignals watch([&stops] { ++stops; });
  if (!watch.Watching()) return 1;
  ::raise(pair.first);
  QElapsedTimer waited;
  waited.start();
  while (stops == 0 && waited.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  if (stops != 1) return 1;
  ::raise(pair.second);
  QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
  return 0;
}

TEST_P(StopSignalsTest, ASecondSignalEndsTheProcessWhenTheFirstCloseNeverFinishes) {
  SignalPair pair = GetParam();
  test_support::ChildProcess child = test_support::ChildProcess::Fork([pair] {
    ::alarm(30);
    return RunChild(pair);
  });
  ASSERT_TRUE(child.Started());
  int status = child.Wait();
  ASSERT_TRUE(WIFSIGNALED(status)) << "the process stayed after the second signal (exit "
                                   << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << ")";
  EXPECT_EQ(WTERMSIG(status), pair.second);
}

INSTANTIATE_TEST_SUITE_P(Pairs, StopSignalsTest,
                         ::testing::Values(SignalPair{SIGTERM, SIGINT}, SignalPair{SIGTERM, SIGHUP},
                                           SignalPair{SIGINT, SIGTERM}, SignalPair{SIGHUP, SIGINT},
                                           SignalPair{SIGTERM, SIGTERM}),
                         [](const auto &test) {
                           return std::string(sigabbrev_np(test.param.first)) + "Then" +
                                  sigabbrev_np(test.param.second);
                         });

}  // namespace
