// Runs a check in a child process, so that a call that would wait forever shows as a
// failure (the child is ended after a generous while) instead of a test that never ends.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace hostile_test {

inline ::testing::AssertionResult InChild(const std::function<bool()> &check) {
  pid_t child = ::fork();
  if (child < 0) return ::testing::AssertionFailure() << "cannot fork";
  if (child == 0) {
    ::alarm(30);
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return ::testing::AssertionFailure() << "lost the child";
  if (WIFSIGNALED(status)) return ::testing::AssertionFailure() << "the call never returned";
  if (WEXITSTATUS(status) != 0) return ::testing::AssertionFailure() << "the check failed";
  return ::testing::AssertionSuccess();
}

}  // namespace hostile_test
