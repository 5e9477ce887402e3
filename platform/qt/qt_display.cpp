#include "platform/qt/qt_display.h"

#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QSignalBlocker>
#include <QSocketNotifier>
#include <QTranslator>
#include <QWidget>
#include <map>
#include <memory>
#include <vector>

#include "platform/qt/display_check.h"
#include "platform/qt/eliding_controls.h"
#include "platform/qt/stop_signals.h"
#include "platform/qt/x11_destroy_watch.h"
#include "platform/window/display_driver.h"
#include "platform/window/module_resources.h"

namespace platform {

namespace {

constexpr DWORD kStaticAlignMask = 0x3;
constexpr int kNoId = 0xFFFF;
const char *const kHandleProperty = "memvistaWindow";

QString ToQString(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

HWND HandleOf(const QObject *object) {
  return reinterpret_cast<HWND>(static_cast<quintptr>(object->property(kHandleProperty).toULongLong()));
}

// Enter and Escape go to the window core as key messages, for IsDialogMessageW.
class DialogKeys : public QObject {
 public:
  using QObject::QObject;

  bool eventFilter(QObject *target, QEvent *event) override {
    if (event->type() != QEvent::KeyPress) return false;
    int key = static_cast<QKeyEvent *>(event)->key();
    WPARAM code = 0;
    if (key == Qt::Key_Return || key == Qt::Key_Enter) code = VK_RETURN;
    if (key == Qt::Key_Escape) code = VK_ESCAPE;
    if (code == 0) return false;
    ReportKeyDown(HandleOf(target), code);
    return true;
  }
};

// A dialog's window: its close box asks the window core to close it.
class DialogWidget : public QWidget {
 public:
  explicit DialogWidget(HWND handle)
      : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                             Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
        handle_(handle) {}

 protected:
  void closeEvent(QCloseEvent *event) override {
    event->ignore();
    ReportCloseRequest(handle_);
  }

 private:
  HWND handle_;
};

class AssistiveTechnologyWatch;

struct QtDisplay {
  std::vector<std::string> arguments;
  std::vector<char *> argv;
  int argc = 0;
  std::unique_ptr<QApplication> application;  // null when the program made its own
  std::unique_ptr<QTranslator> translator;
  std::map<HWND, QPointer<QWidget>> widgets;
  std::unique_ptr<DialogKeys> keys = std::make_unique<DialogKeys>();
  std::unique_ptr<qt::X11DestroyWatch> destroyWatch;
  std::unique_ptr<qt::StopSignals> stopSignals;
  std::map<int, std::unique_ptr<QSocketNotifier>> watched;  // the window core's descriptors
  std::unique_ptr<AssistiveTechnologyWatch> assistiveTechnology;
};

QtDisplay *display = nullptr;

// A stop signal asks every top-level window to close, as its close box does.
void CloseTopLevelWindows() {
  if (display == nullptr) return;
  std::vector<HWND> windows;
  for (auto &[handle, widget] : display->widgets) {
    if (widget != nullptr && widget->isWindow()) windows.push_back(handle);
  }
  for (HWND window : windows) ReportCloseRequest(window);
}

// The top-level window that the X window of this id shows, if it still does.
HWND TopLevelShownBy(WId id) {
  if (display == nullptr || id == 0) return nullptr;
  for (auto &[handle, widget] : display->widgets) {
    if (widget != nullptr && widget->isWindow() && widget->internalWinId() == id) return handle;
  }
  return nullptr;
}

// Another client destroyed a window's X window: the window core destroys the window,
// once Qt is done delivering the notice.
void ForgetDestroyedXWindow(WId id) {
  HWND window = TopLevelShownBy(id);
  if (window == nullptr) return;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [window] {
        if (display != nullptr && display->widgets.count(window) != 0) ReportWindowDestroyed(window);
      },
      Qt::QueuedConnection);
}

QWidget *WidgetOf(HWND window) {
  if (display == nullptr) return nullptr;
  auto found = display->widgets.find(window);
  return found == display->widgets.end() ? nullptr : found->second.data();
}

QFont FontOf(const DialogFont &font) {
  // "System" is no family on this desktop: it stands for the desktop's own font.
  QFont made =
      font.name == u"System" ? QFontDatabase::systemFont(QFontDatabase::GeneralFont) : QFont(ToQString(font.name));
  if (font.pointSize > 0) made.setPointSize(font.pointSize);
  return made;
}

QPixmap PictureOf(const IconImage &icon) {
  QImage image(icon.width, icon.height, QImage::Format_ARGB32);
  for (int y = 0; y < icon.height; ++y) {
    for (int x = 0; x < icon.width; ++x) {
      int at = y * icon.width + x;
      const BYTE *rgb = icon.rgb + at * 3;
      image.setPixel(x, y, icon.mask[at] != 0 ? qRgba(rgb[0], rgb[1], rgb[2], 255) : qRgba(0, 0, 0, 0));
    }
  }
  return QPixmap::fromImage(image);
}

QRect ToQRect(const RECT &rect) {
  return QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

// A drop-down list is as tall as its selection field; the rest of its rectangle is the
// room its list takes when it drops down.
void Place(QWidget *widget, const RECT &rect) {
  QRect placed = ToQRect(rect);
  if (widget->isWindow()) {
    widget->setFixedSize(placed.size());
    widget->move(placed.topLeft());
    return;
  }
  if (auto *box = qobject_cast<QComboBox *>(widget)) {
    placed.setHeight(std::min(placed.height(), box->sizeHint().height()));
  }
  widget->setGeometry(placed);
}

void CreateWindowHook(HWND window, const WindowView &view) {
  QWidget *widget = nullptr;
  if (view.kind == WindowKind::kDialog) {
    widget = new DialogWidget(window);
    widget->setFont(FontOf(view.font));
    widget->setWindowTitle(ToQString(view.text));
    if (view.icon != nullptr) widget->setWindowIcon(QIcon(PictureOf(*view.icon)));
  } else {
    QWidget *parent = WidgetOf(view.parent);
    if (parent == nullptr) return;
    if (view.kind == WindowKind::kComboBox) {
      auto *box = new qt::ElidingComboBox(parent);
      QObject::connect(box, &QComboBox::activated, box,
                       [window](int position) { ReportUserSelection(window, position); });
      widget = box;
    } else {
      if (view.icon != nullptr) {
        auto *label = new QLabel(parent);
        label->setPixmap(PictureOf(*view.icon));
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        widget = label;
      } else {
        auto *label = new qt::ElidingLabel(parent);
        label->setTextFormat(Qt::PlainText);
        label->SetWholeText(ToQString(view.text));
        // A static with an id of its own shows a value, which the user may copy; a
        // caption has none.
        if (view.id != kNoId) label->MakeCopyable();
        DWORD align = view.style & kStaticAlignMask;
        Qt::Alignment horizontal = align == SS_RIGHT    ? Qt::AlignRight
                                   : align == SS_CENTER ? Qt::AlignHCenter
                                                        : Qt::AlignLeft;
        label->setAlignment(horizontal | Qt::AlignTop);
        widget = label;
      }
    }
    if ((view.style & WS_VISIBLE) == 0) widget->hide();
  }
  widget->setProperty(kHandleProperty,
                      QVariant::fromValue(static_cast<qulonglong>(reinterpret_cast<quintptr>(window))));
  widget->installEventFilter(display->keys.get());
  display->widgets[window] = widget;
  Place(widget, view.rect);
}

// Value fields become stops of the Tab key while an assistive technology is active, so
// that a screen-reader user reaches each of them; otherwise a click focuses them.
void FocusValueFieldsForAssistiveTechnology(bool active) {
  if (display == nullptr) return;
  for (auto &[handle, widget] : display->widgets) {
    auto *label = dynamic_cast<qt::ElidingLabel *>(widget.data());
    if (label != nullptr && label->IsCopyable()) {
      label->setFocusPolicy(active ? Qt::StrongFocus : Qt::ClickFocus);
    }
  }
}

class AssistiveTechnologyWatch : public QAccessible::ActivationObserver {
 public:
  void accessibilityActiveChanged(bool active) override { FocusValueFieldsForAssistiveTechnology(active); }
};

// The controls in reading order: the order of the dialog's children (which assistive
// technologies present) and of the Tab key follows it, each field is labelled by its
// caption, and the icon is named after the window.
void ControlsMadeHook(HWND dialog, std::span<const ControlReading> reading) {
  QWidget *window = WidgetOf(dialog);
  if (window == nullptr) return;
  QWidget *previous = nullptr;
  for (const ControlReading &control : reading) {
    QWidget *widget = WidgetOf(control.control);
    if (widget == nullptr) continue;
    widget->raise();  // to the end of its parent's children
    if (previous != nullptr) QWidget::setTabOrder(previous, widget);
    previous = widget;
    auto *caption = qobject_cast<QLabel *>(WidgetOf(control.caption));
    if (caption == nullptr) continue;
    caption->setBuddy(widget);
    auto *elidingCaption = dynamic_cast<qt::ElidingLabel *>(caption);
    QString captionText = elidingCaption != nullptr ? elidingCaption->WholeText() : caption->text();
    if (auto *field = dynamic_cast<qt::ElidingLabel *>(widget)) {
      field->SetCaption(captionText);
    } else {
      widget->setAccessibleName(captionText);
    }
  }
  FocusValueFieldsForAssistiveTechnology(QAccessible::isActive());
}

void NameIcons(QWidget *window, const QString &name) {
  for (QLabel *label : window->findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
    if (!label->pixmap().isNull()) label->setAccessibleName(name);
  }
}

void ShowWindowHook(HWND window, bool visible) {
  if (QWidget *widget = WidgetOf(window)) widget->setVisible(visible);
}

void SetWindowTextHook(HWND window, std::u16string_view text) {
  QWidget *widget = WidgetOf(window);
  if (widget == nullptr) return;
  if (widget->isWindow()) {
    widget->setWindowTitle(ToQString(text));
    NameIcons(widget, ToQString(text));
  } else if (auto *label = dynamic_cast<qt::ElidingLabel *>(widget)) {
    label->SetWholeText(ToQString(text));
  }
}

void MoveWindowHook(HWND window, const RECT &rect) {
  if (QWidget *widget = WidgetOf(window)) Place(widget, rect);
}

void DestroyWindowHook(HWND window) {
  if (display == nullptr) return;
  auto found = display->widgets.find(window);
  if (found == display->widgets.end()) return;
  QPointer<QWidget> widget = found->second;
  display->widgets.erase(found);
  delete widget.data();
}

void ListChangedHook(HWND window, std::span<const std::u16string> entries, int selection) {
  auto *box = qobject_cast<QComboBox *>(WidgetOf(window));
  if (box == nullptr) return;
  QSignalBlocker quiet(box);
  bool same = box->count() == static_cast<int>(entries.size());
  for (int at = 0; same && at < box->count(); ++at) same = box->itemText(at) == ToQString(entries[at]);
  if (!same) {
    box->clear();
    for (const std::u16string &entry : entries) box->addItem(ToQString(entry));
  }
  box->setCurrentIndex(selection);
  if (auto *eliding = dynamic_cast<qt::ElidingComboBox *>(box)) eliding->UpdateToolTip();
}

// The average width of the letters and the height of the font, as dialogs count them.
std::optional<BaseUnits> MeasureBaseUnitsHook(const DialogFont &font) {
  QFontMetrics metrics(FontOf(font));
  int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return BaseUnits{(letters / 26 + 1) / 2, metrics.height()};
}

std::optional<ScreenSize> ScreenSizeHook() {
  QScreen *screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return std::nullopt;
  return ScreenSize{screen->geometry().width(), screen->geometry().height()};
}

// Runs Qt's event processing once it has events; the window core asks again until a
// message was posted. With no window left no input can come.
bool WaitForInputHook() {
  if (display == nullptr || display->widgets.empty()) return false;
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  return true;
}

void WatchDescriptorHook(int descriptor, Readiness when, void (*ready)(int descriptor)) {
  if (display == nullptr) return;
  auto notifier = std::make_unique<QSocketNotifier>(
      descriptor, when == Readiness::kPriority ? QSocketNotifier::Exception : QSocketNotifier::Read);
  QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(),
                   [ready, descriptor] { ready(descriptor); });
  display->watched[descriptor] = std::move(notifier);
}

void ForgetDescriptorHook(int descriptor) {
  if (display != nullptr) display->watched.erase(descriptor);
}

bool OnWayland() {
  return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// Un-minimised, raised and activated. On Wayland the compositor activates a window only
// with a token it gave out (xdg-activation): the one the request brought, which Qt's
// Wayland plugin takes from the environment when it asks for the activation.
void BringToFrontHook(HWND window, std::string_view activationToken) {
  QWidget *widget = WidgetOf(window);
  if (widget == nullptr || !widget->isWindow()) return;
  if (OnWayland() && !activationToken.empty()) {
    qputenv("XDG_ACTIVATION_TOKEN", QByteArray(activationToken.data(), static_cast<qsizetype>(activationToken.size())));
  }
  widget->setWindowState((widget->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  widget->show();
  widget->raise();
  widget->activateWindow();
}

// The token a Wayland launcher hands a program it starts (XDG_ACTIVATION_TOKEN). X11
// needs none: a window manager activates a window on the program's own request.
std::string ActivationTokenHook() {
  return OnWayland() ? qgetenv("XDG_ACTIVATION_TOKEN").toStdString() : std::string();
}

const DisplayDriver kQtDriver{
    .name = "qt",
    .showsWindowsToUser = true,
    .createWindow = CreateWindowHook,
    .showWindow = ShowWindowHook,
    .setWindowText = SetWindowTextHook,
    .moveWindow = MoveWindowHook,
    .destroyWindow = DestroyWindowHook,
    .controlsMade = ControlsMadeHook,
    .listChanged = ListChangedHook,
    .measureBaseUnits = MeasureBaseUnitsHook,
    .screenSize = ScreenSizeHook,
    .waitForInput = WaitForInputHook,
    .watchDescriptor = WatchDescriptorHook,
    .forgetDescriptor = ForgetDescriptorHook,
    .bringToFront = BringToFrontHook,
    .activationToken = ActivationTokenHook,
};

}  // namespace

bool OpenQtDisplay(std::string &reason) {
  if (display != nullptr) return true;
  auto opened = std::make_unique<QtDisplay>();
  opened->arguments = {"memvista"};
  if (QCoreApplication::instance() == nullptr) {
    if (std::optional<std::string> why = qt::WhyNoDisplay(opened->arguments)) {
      reason = *why;
      return false;
    }
    for (std::string &argument : opened->arguments) opened->argv.push_back(argument.data());
    opened->argv.push_back(nullptr);
    opened->argc = static_cast<int>(opened->arguments.size());
    opened->application = std::make_unique<QApplication>(opened->argc, opened->argv.data());
    // Qt's own texts (a context menu's Copy) in the user's language, where installed.
    opened->translator = std::make_unique<QTranslator>();
    if (opened->translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
      QCoreApplication::installTranslator(opened->translator.get());
    }
  } else if (qobject_cast<QApplication *>(QCoreApplication::instance()) == nullptr) {
    reason = "the program runs Qt without widgets";
    return false;
  }
  opened->destroyWatch = std::make_unique<qt::X11DestroyWatch>(ForgetDestroyedXWindow);
  opened->assistiveTechnology = std::make_unique<AssistiveTechnologyWatch>();
  QAccessible::installActivationObserver(opened->assistiveTechnology.get());
  QCoreApplication::instance()->installNativeEventFilter(opened->destroyWatch.get());
  // A program that brings its own Qt application keeps its own signal handling.
  if (opened->application != nullptr) opened->stopSignals = std::make_unique<qt::StopSignals>(CloseTopLevelWindows);
  display = opened.release();
  UseDisplayDriver(&kQtDriver);
  return true;
}

void CloseQtDisplay() {
  if (display == nullptr) return;
  if (ChosenDisplayDriver() == &kQtDriver) UseDisplayDriver(nullptr);
  std::vector<QPointer<QWidget>> windows;
  for (auto &[handle, widget] : display->widgets) {
    if (widget != nullptr && widget->isWindow()) windows.push_back(widget);
  }
  display->widgets.clear();
  for (QPointer<QWidget> &window : windows) delete window.data();
  if (QCoreApplication *application = QCoreApplication::instance()) {
    application->removeNativeEventFilter(display->destroyWatch.get());
    QAccessible::removeActivationObserver(display->assistiveTechnology.get());
  }
  std::unique_ptr<QtDisplay> closing(display);
  display = nullptr;
}

bool SaveWindowImage(HWND window, const std::string &pngPath) {
  QWidget *widget = WidgetOf(window);
  if (widget == nullptr || !widget->isWindow()) return false;
  return widget->grab().save(QString::fromStdString(pngPath), "PNG");
}

QWidget *QtWidgetOf(HWND window) {
  return WidgetOf(window);
}

}  // namespace platform
