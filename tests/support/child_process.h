// Child processes of the tests: programs started for real (memvista, memvista-report,
// helpers, localedef, a FUSE daemon) and checks run in a forked copy of the test. A child
// still running when its object goes is killed and reaped, so no test leaves one behind.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace test_support {

// Long enough for a start on a loaded machine; only a hang ever waits this long.
inline constexpr std::chrono::seconds kChildPatience{60};

// Where a started program's standard streams go: a file (input opened for reading,
// output created or truncated), or a descriptor of the test (a pipe's end) that the
// child gets in its place. Nothing named: the test's own.
struct ChildStreams {
  std::string in{};
  std::string out{};
  std::string err{};
  int inFd = -1;
  int outFd = -1;
  int extraFd = -1;  // given to the child as descriptor 3
};

class ChildProcess {
 public:
  // Starts argv[0] (looked up on PATH) with argv; environment: nullptr for the test's own.
  explicit ChildProcess(const std::vector<std::string> &argv, const ChildStreams &streams = {},
                        char *const *environment = nullptr);
  // A copy of the test that runs body and exits with what it returns.
  static ChildProcess Fork(const std::function<int()> &body);

  ~ChildProcess();
  ChildProcess(ChildProcess &&other) noexcept;
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;
  ChildProcess &operator=(ChildProcess &&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  // Whether it still runs; reaps it once it has ended.
  bool Running();
  // Waits for it to end by itself; false when it still runs after patience.
  bool WaitForExit(std::chrono::milliseconds patience = kChildPatience);
  // Waits for it to end, however long that takes, and returns its wait status.
  int Wait();
  // Sends it a signal, without waiting.
  void Signal(int signal);
  // Kills it and reaps it.
  void Kill();

  // The wait status once it has ended.
  int Status() const { return status_; }

 private:
  ChildProcess() = default;

  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = 0;
};

// Runs check in a forked copy of the test, so that a call that would wait forever shows
// as a failure (the copy is ended after a generous while) instead of a test that never
// ends.
::testing::AssertionResult InChild(const std::function<bool()> &check);

}  // namespace test_support
