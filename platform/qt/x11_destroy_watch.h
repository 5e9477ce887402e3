// Notices when another X client destroys one of this process's X windows
// (`xdotool windowclose`, `xkill -id`), which Qt itself does not report.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QWindow>
#include <functional>

namespace platform::qt {

class X11DestroyWatch : public QAbstractNativeEventFilter {
 public:
  // gone is called with the X window's id for every DestroyNotify that Qt receives,
  // those of the windows Qt destroyed itself included; the caller tells them apart.
  explicit X11DestroyWatch(std::function<void(WId)> gone) : gone_(std::move(gone)) {}

  bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

 private:
  std::function<void(WId)> gone_;
};

}  // namespace platform::qt
