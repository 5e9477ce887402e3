#include "platform/qt/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform::qt {

namespace {

constexpr int kSignals[3] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's end that the handler writes to: a handler can reach nothing else.
int signalWriteEnd = -1;

// The first of the signals marks the pipe and gives all three their default action
// back, so that any second one, the same or another, ends the process should the first
// not close it.
void NoteSignal(int) {
  int saved = errno;
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  for (int each : kSignals) sigaction(each, &fallback, nullptr);
  char mark = 1;
  [[maybe_unused]] ssize_t written = write(signalWriteEnd, &mark, 1);  // a full pipe already tells
  errno = saved;
}

}  // namespace

StopSignals::StopSignals(std::function<void()> stop) {
  if (signalWriteEnd >= 0) return;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
  readEnd_ = UniqueFd(ends[0]);
  writeEnd_ = UniqueFd(ends[1]);
  signalWriteEnd = writeEnd_.get();
  notifier_ = std::make_unique<QSocketNotifier>(readEnd_.get(), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this, stop = std::move(stop)] {
    char marks[64];
    while (read(readEnd_.get(), marks, sizeof marks) > 0) {
    }
    stop();
  });
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  // All three are blocked while the handler runs, so none can find a handler half undone.
  for (int each : kSignals) sigaddset(&action.sa_mask, each);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &action, &previous_[i]);
}

StopSignals::~StopSignals() {
  if (notifier_ == nullptr) return;
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &previous_[i], nullptr);
  notifier_.reset();
  signalWriteEnd = -1;  // the pipe's ends close with their owners
}

}  // namespace platform::qt
