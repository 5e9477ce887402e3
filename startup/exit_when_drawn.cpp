#include "startup/exit_when_drawn.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <cstring>

#include "cardinfo/app_values.h"
#include "platform/window_api.h"

namespace {

// Watches every event of the application for the first paint of a top-level window.
// A widget tree is painted in one pass, so a zero timer started from that paint runs
// once the whole window, its controls included, is drawn.
class FirstPaintWatcher : public QObject {
 public:
  explicit FirstPaintWatcher(QObject *parent) : QObject(parent) {}

  bool eventFilter(QObject *target, QEvent *event) override {
    if (!seen_ && event->type() == QEvent::Paint && target->isWidgetType() &&
        static_cast<QWidget *>(target)->isWindow()) {
      seen_ = true;
      QTimer::singleShot(0, [] {
        HWND window = FindWindowW(nullptr, AppTitle);
        if (window != nullptr) PostMessageW(window, WM_CLOSE, 0, 0);
      });
    }
    return false;
  }

 private:
  bool seen_ = false;
};

}  // namespace

void ExitWhenDrawnIfAsked() {
  const char *asked = std::getenv("MEMVISTA_EXIT_WHEN_DRAWN");
  if (asked == nullptr || std::strcmp(asked, "1") != 0) return;
  QCoreApplication *application = QCoreApplication::instance();
  if (application == nullptr) return;
  application->installEventFilter(new FirstPaintWatcher(application));
}
