#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

extern char **environ;

namespace test_support {

ChildProcess::ChildProcess(const std::vector<std::string> &argv, const ChildStreams &streams,
                           char *const *environment) {
  std::vector<char *> args;
  for (const std::string &argument : argv) args.push_back(const_cast<char *>(argument.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  auto place = [&actions](int target, const std::string &file, int fd, int flags) {
    if (fd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, fd, target);
    } else if (!file.empty()) {
      posix_spawn_file_actions_addopen(&actions, target, file.c_str(), flags, 0600);
    }
  };
  place(STDIN_FILENO, streams.in, streams.inFd, O_RDONLY);
  place(STDOUT_FILENO, streams.out, streams.outFd, O_WRONLY | O_CREAT | O_TRUNC);
  place(STDERR_FILENO, streams.err, -1, O_WRONLY | O_CREAT | O_TRUNC);
  if (streams.extraFd >= 0) posix_spawn_file_actions_adddup2(&actions, streams.extraFd, 3);
  if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environment != nullptr ? environment : environ) !=
      0) {
    pid_ = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
}

ChildProcess ChildProcess::Fork(const std::function<int()> &body) {
  ChildProcess child;
  child.pid_ = ::fork();
  if (child.pid_ == 0) ::_exit(body());
  return child;
}

ChildProcess::ChildProcess(ChildProcess &&other) noexcept
    : pid_(std::exchange(other.pid_, -1)), ended_(other.ended_), status_(other.status_) {}

ChildProcess::~ChildProcess() {
  Kill();
}

bool ChildProcess::Running() {
  if (pid_ <= 0 || ended_) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    ended_ = true;
    status_ = status;
  }
  return !ended_;
}

bool ChildProcess::WaitForExit(std::chrono::milliseconds patience) {
  using namespace std::chrono_literals;
  for (auto deadline = std::chrono::steady_clock::now() + patience; std::chrono::steady_clock::now() < deadline;) {
    if (!Running()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return !Running();
}

int ChildProcess::Wait() {
  if (pid_ > 0 && !ended_) {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    ended_ = true;
    status_ = status;
  }
  return status_;
}

void ChildProcess::Signal(int signal) {
  if (Running()) ::kill(pid_, signal);
}

void ChildProcess::Kill() {
  Signal(SIGKILL);
  Wait();
}

::testing::AssertionResult InChild(const std::function<bool()> &check) {
  ChildProcess child = ChildProcess::Fork([&check] {
    ::alarm(30);
    return check() ? 0 : 1;
  });
  if (!child.Started()) return ::testing::AssertionFailure() << "cannot fork";
  int status = child.Wait();
  if (WIFSIGNALED(status)) return ::testing::AssertionFailure() << "the call never returned";
  if (WEXITSTATUS(status) != 0) return ::testing::AssertionFailure() << "the check failed";
  return ::testing::AssertionSuccess();
}

}  // namespace test_support
