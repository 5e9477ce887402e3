// Copying a value from the window on a real X server (Xvfb): the text reaches the real
// clipboard, as another program (xclip) reads it, whole even where the field shows it
// cut short; the field stays a label that cannot be edited.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>

#include "platform/qt/eliding_controls.h"
#include "platform/qt/qt_display.h"
#include "platform/window_api.h"
#include "resources/resource_ids.h"
#include "tests/support/scripted_card_source.h"
#include "tests/ui/child_process.h"
#include "tests/ui/qt_script.h"
#include "tests/ui/x_server.h"
#include "ui/win_main.h"

namespace {

constexpr char kLongMaker[] = "Kingston Technology Company";  // as long as the decoder keeps

struct CopyCase {
  const char *name;
  bool byMenu;  // the context menu's Copy, else Ctrl+C
};

void PrintTo(const CopyCase &c, std::ostream *out) {
  *out << c.name;
}

class ClipboardTest : public ::testing::TestWithParam<CopyCase> {};

TEST_P(ClipboardTest, CopiesTheWholeValueOfAFieldThatShowsItCutShort) {
  for (const char *tool : {"Xvfb", "xclip"}) {
    if (!ui_test::HasCommand(tool)) GTEST_SKIP() << tool << " is missing (scripts/packages.txt installs it)";
  }
  ui_test::XServer x;
  ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
  test_support::TempFolder folder;
  ui_test::UseOwnRuntimeFolder(folder);
  setenv("DISPLAY", x.Display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  unsetenv("WAYLAND_DISPLAY");
  setenv("LC_ALL", "C", 1);

  test_support::ScriptedCardSource &source = test_support::InstallScriptedCardSource();
  test_support::ScriptedCard card;
  card.entry.name = "STICK";
  card.entry.mountPoint = folder.Folder("STICK").string();
  folder.File("STICK/file.txt");
  card.serial = 0x12345678;
  card.freeSpace = platform::FreeSpace{1 << 20, 2 << 20};
  card.driver = test_support::RecordDriver(test_support::MakeStorageIdRecord(0, kLongMaker, "4C530001230528116263"));
  source.cards.push_back(card);

  std::string reason;
  ASSERT_TRUE(platform::OpenQtDisplay(reason)) << reason;

  platform::qt::ElidingLabel *field = nullptr;
  QProcess xclip;
  QString copied;
  bool elided = false;
  bool editable = true;
  ui_test::ScriptRun run = ui_test::RunWinMainWith({
      [&] {
        HWND dialog = FindWindowW(nullptr, u"Memvista v1.00");
        if (dialog == nullptr) return false;
        field = dynamic_cast<platform::qt::ElidingLabel *>(platform::QtWidgetOf(GetDlgItem(dialog, IDC_MANUFACTURER)));
        if (field == nullptr || !field->isVisible() || field->WholeText() != kLongMaker) return false;
        elided = field->text() != field->WholeText();
        editable = (field->textInteractionFlags() & Qt::TextEditable) != 0;
        field->setFocus();
        if (GetParam().byMenu) {
          // The menu runs its own loop: its Copy is chosen from there.
          QTimer::singleShot(100, [] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
              if (!menu->actions().isEmpty()) menu->actions().first()->trigger();
              menu->close();
            }
          });
          QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), field->mapToGlobal(QPoint(5, 5)));
          QApplication::sendEvent(field, &event);
        } else {
          QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
        }
        // Another program reads the clipboard while this one serves it.
        xclip.start("xclip", {"-o", "-selection", "clipboard"});
        return true;
      },
      [&] {
        if (xclip.state() != QProcess::NotRunning) return false;
        copied = QString::fromUtf8(xclip.readAllStandardOutput());
        PostMessageW(FindWindowW(nullptr, u"Memvista v1.00"), WM_CLOSE, 0, 0);
        return true;
      },
  });

  ASSERT_EQ(run.stepsDone, 2u) << "stopped at step " << run.stepsDone + 1;
  EXPECT_EQ(run.result, 0);
  EXPECT_TRUE(elided) << "the field shows the maker whole; the case needs it cut short";
  EXPECT_FALSE(editable);
  EXPECT_EQ(copied.toStdString(), kLongMaker);
}

INSTANTIATE_TEST_SUITE_P(Ways, ClipboardTest,
                         ::testing::Values(CopyCase{"CtrlC", false}, CopyCase{"ContextMenu", true}),
                         [](const auto &test) { return std::string(test.param.name); });

}  // namespace
