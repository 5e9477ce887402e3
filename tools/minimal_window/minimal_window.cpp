// A plain Qt Widgets window with a drop-down list and a text, nothing else: the baseline
// for Memvista's start-up time and memory. Like memvista, it closes after its first
// paint when MEMVISTA_EXIT_WHEN_DRAWN=1.
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <cstring>

namespace {

class FirstPaintWatcher : public QObject {
 public:
  explicit FirstPaintWatcher(QObject *parent) : QObject(parent) {}

  bool eventFilter(QObject *target, QEvent *event) override {
    if (!seen_ && event->type() == QEvent::Paint && target->isWidgetType() &&
        static_cast<QWidget *>(target)->isWindow()) {
      seen_ = true;
      QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    }
    return false;
  }

 private:
  bool seen_ = false;
};

}  // namespace

int main(int argc, char **argv) {
  QApplication application(argc, argv);
  const char *asked = std::getenv("MEMVISTA_EXIT_WHEN_DRAWN");
  if (asked != nullptr && std::strcmp(asked, "1") == 0) {
    application.installEventFilter(new FirstPaintWatcher(&application));
  }

  QWidget window;
  window.setWindowTitle("Minimal window");
  window.setFixedSize(252, 180);
  QComboBox list(&window);
  list.setGeometry(120, 14, 120, 20);
  list.addItem("None");
  QLabel text("Drive:", &window);
  text.setGeometry(50, 16, 68, 16);
  text.setAlignment(Qt::AlignRight);
  window.show();
  return application.exec();
}
