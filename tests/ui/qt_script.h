// A test's steps, run in turn from Qt's event processing while the program's message
// loop runs.
#pragma once

#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "platform/qt/qt_display.h"
#include "platform/window_api.h"
#include "ui/win_main.h"

namespace ui_test {

// Long enough for a loaded machine; only a step that is never done waits this long.
inline constexpr auto kScriptPatience = std::chrono::seconds(60);

// Runs the steps in turn from Qt's event processing: each step is tried until it reports
// that it is done. When one is never done, the program is told to quit so that the test
// ends and reports which step it was.
class Script {
 public:
  explicit Script(std::vector<std::function<bool()>> steps) : steps_(std::move(steps)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    timer_.start(10);
    deadline_ = std::chrono::steady_clock::now() + kScriptPatience;
  }

  std::size_t StepsDone() const { return done_; }

 private:
  void Tick() {
    if (done_ == steps_.size()) return timer_.stop();
    if (steps_[done_]()) {
      ++done_;
    } else if (std::chrono::steady_clock::now() > deadline_) {
      timer_.stop();
      PostQuitMessage(0);
    }
  }

  std::vector<std::function<bool()>> steps_;
  std::size_t done_ = 0;
  QTimer timer_;
  std::chrono::steady_clock::time_point deadline_;
};

struct ScriptRun {
  std::size_t stepsDone;
  int result;  // WinMain's
};

// Runs the program's WinMain while the steps run, then closes the Qt display.
inline ScriptRun RunWinMainWith(std::vector<std::function<bool()>> steps) {
  auto script = std::make_unique<Script>(std::move(steps));
  WCHAR commandLine[] = u"";
  int result = WinMain(GetModuleHandleW(nullptr), nullptr, commandLine, SW_SHOWNORMAL);
  std::size_t done = script->StepsDone();
  script.reset();
  platform::CloseQtDisplay();
  return {done, result};
}

}  // namespace ui_test
