// SIGTERM, SIGINT and SIGHUP (a session that ends, `kill`, Ctrl+C in the terminal) as a
// request to close: on every display, Wayland's included, where no other program can
// reach a window's close box.
#pragma once

#include <signal.h>

#include <QSocketNotifier>
#include <functional>
#include <memory>

#include "platform/base/unique_fd.h"

namespace platform::qt {

class StopSignals {
 public:
  // While the object lives, the first of the signals calls stop from Qt's event loop and
  // a second one, the same signal or another of the three, has its default action; the handlers before it come back
  // when it goes. At most one lives at a time.
  explicit StopSignals(std::function<void()> stop);
  ~StopSignals();
  StopSignals(const StopSignals &) = delete;
  StopSignals &operator=(const StopSignals &) = delete;

  bool Watching() const { return notifier_ != nullptr; }

 private:
  UniqueFd readEnd_;   // of the pipe the handler marks each signal in
  UniqueFd writeEnd_;  // the handler's end, which it reaches as a plain number
  std::unique_ptr<QSocketNotifier> notifier_;
  struct sigaction previous_[3] = {};
};

}  // namespace platform::qt
