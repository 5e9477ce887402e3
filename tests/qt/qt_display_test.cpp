#include "platform/qt/qt_display.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/qt/eliding_controls.h"
#include "platform/window/display_driver.h"
#include "resources/resource_ids.h"
#include "tests/support/scripted_card_source.h"

namespace {

std::vector<WPARAM> commands;

INT_PTR CALLBACK CommandRecordingProc(HWND window, UINT message, WPARAM first, LPARAM second) {
  switch (message) {
    case WM_INITDIALOG: {
      HWND list = GetDlgItem(window, IDC_CARD_LIST);
      for (const WCHAR *card : {u"SD Card", u"Backup", u"CF Card"}) {
        SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(card));
      }
      SendMessageW(list, CB_SETCURSEL, 0, 0);
      SetWindowTextW(window, u"Memvista v1.00");
      return 1;
    }
    case WM_COMMAND:
      commands.push_back(first);
      return 1;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, first, second);
  }
}

class QtDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string reason;
    ASSERT_TRUE(platform::OpenQtDisplay(reason)) << reason;
    commands.clear();
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(IDD_MAIN_EN), RT_DIALOG);
    dialog_ = CreateDialogIndirectParamW(nullptr, static_cast<LPCDLGTEMPLATEW>(LoadResource(nullptr, found)), nullptr,
                                         CommandRecordingProc, 0);
    ASSERT_NE(dialog_, nullptr);
    ShowWindow(dialog_, SW_SHOWNORMAL);
  }

  void TearDown() override {
    if (IsWindow(dialog_)) DestroyWindow(dialog_);
    platform::CloseQtDisplay();
  }

  // Runs the message loop as the program does, until the queue is empty.
  void Pump() {
    MSG message{};
    while (PostMessageW(dialog_, WM_NULL, 0, 0) && GetMessageW(&message, nullptr, 0, 0) != 0) {
      if (message.message == WM_NULL) break;
      if (!IsDialogMessageW(dialog_, &message)) DispatchMessageW(&message);
    }
  }

  QWidget *Widget(HWND window) { return platform::QtWidgetOf(window); }

  HWND dialog_ = nullptr;
};

TEST_F(QtDisplayTest, ShowsTheControlsAtTheirDialogUnitsInPixels) {
  QWidget *window = Widget(dialog_);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isWindow());
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Memvista v1.00"));
  EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "the window has a fixed size";
  EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowCloseButtonHint));

  // The base units come from the dialog font as the display measures it.
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPointSize(10);
  QFontMetrics metrics(font);
  int baseX =
      (metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) / 2;
  int baseY = metrics.height();
  auto pixelsX = [&](int units) { return (units * baseX + 2) / 4; };
  auto pixelsY = [&](int units) { return (units * baseY + 4) / 8; };
  EXPECT_EQ(window->size(), QSize(pixelsX(126), pixelsY(90)));

  struct Expected {
    int id;
    int x, y, cx, cy;
    const char *kind;
    Qt::Alignment alignment;
  } const controls[] = {
      {IDC_CAPACITY, 61, 19, 59, 8, "QLabel", Qt::AlignLeft},
      {IDC_CARD_ID, 61, 54, 59, 8, "QLabel", Qt::AlignLeft},
      {IDC_ABOUT, 7, 65, 113, 8, "QLabel", Qt::AlignHCenter},
  };
  for (const Expected &control : controls) {
    SCOPED_TRACE(control.id);
    QWidget *widget = Widget(GetDlgItem(dialog_, control.id));
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->parentWidget(), window);
    EXPECT_STREQ(widget->metaObject()->className(), control.kind);
    EXPECT_EQ(widget->geometry(),
              QRect(pixelsX(control.x), pixelsY(control.y), pixelsX(control.cx), pixelsY(control.cy)));
    EXPECT_EQ(static_cast<QLabel *>(widget)->alignment() & Qt::AlignHorizontal_Mask, control.alignment);
    EXPECT_TRUE(widget->isVisible());
  }

  // The labels without an id, in template order: "Drive:" first, right-aligned.
  auto *drive = qobject_cast<QLabel *>(Widget(GetDlgItem(dialog_, IDC_STATIC)));
  ASSERT_NE(drive, nullptr);
  EXPECT_EQ(drive->text(), QStringLiteral("Drive:"));
  EXPECT_EQ(drive->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
  EXPECT_EQ(drive->geometry().topLeft(), QPoint(pixelsX(25), pixelsY(8)));

  // The list keeps its place and width; its height is its selection field's.
  auto *list = qobject_cast<QComboBox *>(Widget(GetDlgItem(dialog_, IDC_CARD_LIST)));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->geometry().topLeft(), QPoint(pixelsX(60), pixelsY(7)));
  EXPECT_EQ(list->width(), pixelsX(60));
  EXPECT_LE(list->height(), pixelsY(39));
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->itemText(0), QStringLiteral("Backup"));
  EXPECT_EQ(list->itemText(2), QStringLiteral("SD Card"));
  EXPECT_EQ(list->currentIndex(), 0);

  // Text set by the program appears; the core's rectangles match what is shown.
  SetWindowTextW(GetDlgItem(dialog_, IDC_CAPACITY), u"1.00 GB");
  EXPECT_EQ(qobject_cast<QLabel *>(Widget(GetDlgItem(dialog_, IDC_CAPACITY)))->text(), QStringLiteral("1.00 GB"));
  RECT frame{};
  RECT about{};
  GetWindowRect(dialog_, &frame);
  GetWindowRect(GetDlgItem(dialog_, IDC_ABOUT), &about);
  EXPECT_EQ(QPoint(about.left - frame.left, about.top - frame.top), Widget(GetDlgItem(dialog_, IDC_ABOUT))->pos());
}

const QString kEllipsis = QString(QChar(0x2026));

std::u16string StoredText(HWND window) {
  WCHAR buffer[128] = {};
  int length = GetWindowTextW(window, buffer, 128);
  return std::u16string(buffer, static_cast<std::size_t>(length));
}

// A text wider than its field is drawn cut short with "…" and shows whole as the
// field's tooltip; the window keeps it whole. One that fits is drawn as it is.
TEST_F(QtDisplayTest, AStaticTooNarrowForItsTextShowsItElidedAndWholeAsItsTooltip) {
  struct Case {
    int id;
    std::u16string text;
    bool fits;
  } const cases[] = {
      {IDC_CARD_ID, u"4C530001230528116263", false},
      {IDC_MANUFACTURER, u"Kingston Technology", false},
      {IDC_MANUFACTURER, u"3-SanDisk", true},
      {IDC_CARD_ID, u"1223629", true},
      {IDC_CAPACITY, u"", true},
  };
  for (const Case &one : cases) {
    SCOPED_TRACE(QString::fromStdU16String(one.text).toStdString());
    HWND field = GetDlgItem(dialog_, one.id);
    SetWindowTextW(field, one.text.c_str());
    auto *label = dynamic_cast<platform::qt::ElidingLabel *>(Widget(field));
    ASSERT_NE(label, nullptr);
    QString whole = QString::fromStdU16String(one.text);

    EXPECT_EQ(StoredText(field), one.text) << "the window keeps the whole text";
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width());
    if (one.fits) {
      EXPECT_EQ(label->text(), whole);
      EXPECT_TRUE(label->toolTip().isEmpty()) << label->toolTip().toStdString();
    } else {
      EXPECT_TRUE(label->text().endsWith(kEllipsis)) << label->text().toStdString();
      EXPECT_TRUE(whole.startsWith(label->text().chopped(1))) << label->text().toStdString();
      EXPECT_GT(label->text().size(), 1) << "some of the text is still shown";
      EXPECT_EQ(label->toolTip(), whole);
    }
  }
}

// A screen reader is told a text whole, also where the window draws it cut short: a
// caption by itself, and a value field by its caption's whole text and its own.
TEST_F(QtDisplayTest, AScreenReaderIsToldTheWholeTextOfALabelDrawnCutShort) {
  platform::qt::ElidingLabel narrow;
  narrow.resize(24, 16);
  narrow.SetWholeText(QStringLiteral("Seriennummer:"));
  ASSERT_TRUE(narrow.text().endsWith(kEllipsis)) << narrow.text().toStdString();
  EXPECT_EQ(narrow.accessibleName(), QStringLiteral("Seriennummer:"));

  HWND field = GetDlgItem(dialog_, IDC_CARD_ID);
  SetWindowTextW(field, u"4C530001230528116263");
  auto *label = dynamic_cast<platform::qt::ElidingLabel *>(Widget(field));
  ASSERT_NE(label, nullptr);
  ASSERT_TRUE(label->text().endsWith(kEllipsis)) << label->text().toStdString();
  EXPECT_EQ(label->accessibleName(), QStringLiteral("Card identifier: 4C530001230528116263"));
  for (auto *caption : Widget(dialog_)->findChildren<platform::qt::ElidingLabel *>()) {
    if (caption->buddy() == nullptr) continue;
    SCOPED_TRACE(caption->WholeText().toStdString());
    EXPECT_EQ(caption->accessibleName(), caption->WholeText());
    EXPECT_TRUE(caption->buddy()->accessibleName().startsWith(caption->WholeText()))
        << caption->buddy()->accessibleName().toStdString();
  }
}

TEST_F(QtDisplayTest, TheClosedListShowsALongEntryElidedAndWholeAsItsTooltip) {
  HWND list = GetDlgItem(dialog_, IDC_CARD_LIST);
  auto *box = dynamic_cast<platform::qt::ElidingComboBox *>(Widget(list));
  ASSERT_NE(box, nullptr);
  const WCHAR *longName = u"Kingston Technology DataTraveler";
  SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(longName));
  int at = -1;
  for (int i = 0; i < static_cast<int>(SendMessageW(list, CB_GETCOUNT, 0, 0)); ++i) {
    WCHAR entry[64] = {};
    SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(entry));
    if (std::u16string(entry) == longName) at = i;
  }
  ASSERT_GE(at, 0);

  SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
  EXPECT_EQ(box->currentText(), QString::fromUtf16(longName)) << "the entry stays whole";
  EXPECT_TRUE(box->ShownText().endsWith(kEllipsis)) << box->ShownText().toStdString();
  EXPECT_TRUE(QString::fromUtf16(longName).startsWith(box->ShownText().chopped(1)));
  EXPECT_EQ(box->toolTip(), QString::fromUtf16(longName));
  WCHAR stored[64] = {};
  SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(stored));
  EXPECT_EQ(std::u16string(stored), std::u16string(longName));

  // The user picks a short entry: it is drawn whole and the tooltip goes.
  platform::ReportUserSelection(list, 0);
  EXPECT_EQ(box->ShownText(), QStringLiteral("Backup"));
  EXPECT_TRUE(box->toolTip().isEmpty()) << box->toolTip().toStdString();
}

TEST_F(QtDisplayTest, UserChoiceInTheListReachesTheDialogProcedure) {
  auto *list = qobject_cast<QComboBox *>(Widget(GetDlgItem(dialog_, IDC_CARD_LIST)));
  ASSERT_NE(list, nullptr);
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QApplication::sendEvent(list, &down);
  Pump();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0], (WPARAM{1} << 16) | IDC_CARD_LIST);
  EXPECT_EQ(SendMessageW(GetDlgItem(dialog_, IDC_CARD_LIST), CB_GETCURSEL, 0, 0), 1);

  // A selection from the program shows, and raises nothing.
  SendMessageW(GetDlgItem(dialog_, IDC_CARD_LIST), CB_SETCURSEL, 2, 0);
  EXPECT_EQ(list->currentIndex(), 2);
  Pump();
  EXPECT_EQ(commands.size(), 1u);
}

TEST_F(QtDisplayTest, EnterEscapeAndTheCloseBoxReachTheDialog) {
  QWidget *label = Widget(GetDlgItem(dialog_, IDC_ABOUT));
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(label, &enter);
  QApplication::sendEvent(Widget(dialog_), &escape);
  Pump();
  EXPECT_EQ(commands, (std::vector<WPARAM>{IDOK, IDCANCEL}));
  EXPECT_TRUE(IsWindow(dialog_));

  EXPECT_FALSE(Widget(dialog_)->close()) << "the close box only asks";
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) != 0) {
    if (!IsDialogMessageW(dialog_, &message)) DispatchMessageW(&message);
  }
  EXPECT_EQ(message.wParam, WPARAM{0}) << "the quit posted on destroy ended the loop";
  EXPECT_FALSE(IsWindow(dialog_));
  EXPECT_EQ(Widget(dialog_), nullptr);
}

// A value field is reached by a click, and by the Tab key only while an assistive
// technology is active; a caption never is.
TEST_F(QtDisplayTest, ValueFieldsAreTabStopsWhileAnAssistiveTechnologyIsActive) {
  const int kValueFields[] = {IDC_CAPACITY, IDC_FREE, IDC_VOLUME_SERIAL, IDC_MANUFACTURER, IDC_CARD_ID};
  auto tabStops = [&] {
    std::vector<int> ids;
    for (int id : kValueFields) {
      if ((Widget(GetDlgItem(dialog_, id))->focusPolicy() & Qt::TabFocus) != 0) ids.push_back(id);
    }
    return ids;
  };
  ASSERT_FALSE(QAccessible::isActive());
  for (int id : kValueFields) EXPECT_EQ(Widget(GetDlgItem(dialog_, id))->focusPolicy(), Qt::ClickFocus) << id;
  QAccessible::setActive(true);
  EXPECT_EQ(tabStops(), std::vector<int>(std::begin(kValueFields), std::end(kValueFields)));
  // The Tab key goes from the list through the fields, top to bottom.
  std::vector<QWidget *> chain;
  for (QWidget *at = Widget(GetDlgItem(dialog_, IDC_CARD_LIST))->nextInFocusChain();
       at != Widget(GetDlgItem(dialog_, IDC_CARD_LIST)) && chain.size() < 32; at = at->nextInFocusChain()) {
    if ((at->focusPolicy() & Qt::TabFocus) != 0 && at->parentWidget() == Widget(dialog_)) chain.push_back(at);
  }
  ASSERT_GE(chain.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(chain[i], Widget(GetDlgItem(dialog_, kValueFields[i]))) << i;
  QAccessible::setActive(false);
  EXPECT_TRUE(tabStops().empty());
}

TEST_F(QtDisplayTest, SavesTheWindowAsPng) {
  test_support::TempFolder folder;
  std::string path = (folder.path() / "dialog.png").string();
  ASSERT_TRUE(platform::SaveWindowImage(dialog_, path));
  QImage saved(QString::fromStdString(path));
  ASSERT_FALSE(saved.isNull());
  EXPECT_EQ(saved.size() / saved.devicePixelRatio(), Widget(dialog_)->size());

  // The icon is drawn at the top left: some of its pixels are the card's gold contacts.
  bool gold = false;
  for (int y = 0; y < saved.height() / 3 && !gold; ++y) {
    for (int x = 0; x < saved.width() / 3 && !gold; ++x) gold = saved.pixel(x, y) == qRgb(230, 184, 60);
  }
  EXPECT_TRUE(gold);

  EXPECT_FALSE(platform::SaveWindowImage(GetDlgItem(dialog_, IDC_ABOUT), path)) << "not a top-level window";
  EXPECT_FALSE(platform::SaveWindowImage(dialog_, (folder.path() / "missing" / "x.png").string()));
}

TEST(QtDisplayOpen, FailsWithAReasonWhenNoDisplayCanBeOpened) {
  struct Case {
    const char *platform;
    const char *display;
    const char *expected;
  } const cases[] = {
      {nullptr, nullptr, "no display: neither WAYLAND_DISPLAY nor DISPLAY is set"},
      {"nosuchplatform", nullptr, "no display: Qt has no \"nosuchplatform\" platform plugin"},
      {"xcb", ":97", "no display: cannot open the X display \":97\""},
      {nullptr, ":97", "no display: cannot open the X display \":97\""},
  };
  for (const Case &one : cases) {
    SCOPED_TRACE(one.expected);
    one.platform ? setenv("QT_QPA_PLATFORM", one.platform, 1) : unsetenv("QT_QPA_PLATFORM");
    one.display ? setenv("DISPLAY", one.display, 1) : unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    std::string reason;
    EXPECT_FALSE(platform::OpenQtDisplay(reason));
    EXPECT_EQ(reason, one.expected);
    EXPECT_EQ(QCoreApplication::instance(), nullptr) << "Qt was not started";
  }
}

}  // namespace
