// The whole program in a real Qt window on the offscreen platform: it opens with the
// first card shown, follows a choice made in its list and ends with 0 on a close request.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/qt/qt_display.h"
#include "platform/window_api.h"
#include "resources/resource_ids.h"
#include "tests/support/scripted_card_source.h"
#include "tests/support/test_locale.h"
#include "tests/ui/child_process.h"
#include "tests/ui/qt_script.h"
#include "ui/win_main.h"

namespace {

using ui_test::Script;

std::u16string FieldText(HWND dialog, int id) {
  WCHAR text[64] = {};
  GetWindowTextW(GetDlgItem(dialog, id), text, 64);
  return text;
}

QWidget *VisibleWindowTitled(const QString &title) {
  for (QWidget *widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible() && widget->windowTitle() == title) return widget;
  }
  return nullptr;
}

bool ShowsText(QWidget *window, const QString &text) {
  for (QLabel *label : window->findChildren<QLabel *>()) {
    if (label->text() == text) return true;
  }
  return false;
}

TEST(QtWindowTest, OpensShowsTheFirstCardFollowsTheUsersChoiceAndClosesWithZero) {
  test_support::TempFolder folder;
  ui_test::UseOwnRuntimeFolder(folder);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("LC_ALL", "C", 1);

  test_support::ScriptedCardSource &source = test_support::InstallScriptedCardSource();
  auto addCard = [&](const std::string &name, std::uint64_t total) {
    test_support::ScriptedCard card;
    card.entry.name = name;
    card.entry.mountPoint = folder.Folder(name).string();
    folder.File(name + "/file.txt");
    card.serial = 0x12345678;
    card.freeSpace = platform::FreeSpace{total / 2, total};
    source.cards.push_back(card);
  };
  addCard("Beta", 2 << 20);
  addCard("Alpha", 1 << 20);

  std::string reason;
  ASSERT_TRUE(platform::OpenQtDisplay(reason)) << reason;

  QWidget *window = nullptr;
  HWND dialog = nullptr;
  std::u16string firstCapacity, firstSerial, chosenCapacity;
  bool firstOnScreen = false, chosenOnScreen = false;
  LRESULT chosenSelection = CB_ERR;
  QString chosenEntry;
  ui_test::ScriptRun run = ui_test::RunWinMainWith({
      [&] {
        window = VisibleWindowTitled("Memvista v1.00");
        dialog = FindWindowW(nullptr, u"Memvista v1.00");
        if (window == nullptr || dialog == nullptr) return false;
        firstCapacity = FieldText(dialog, IDC_CAPACITY);
        firstSerial = FieldText(dialog, IDC_VOLUME_SERIAL);
        firstOnScreen = ShowsText(window, "1.00 MB");
        QComboBox *list = window->findChild<QComboBox *>();
        if (list == nullptr) return false;
        QTest::keyClick(list, Qt::Key_Down);  // the user picks the next entry
        return true;
      },
      [&] {
        if (source.enumerations < 2) return false;  // the choice has not been followed yet
        chosenCapacity = FieldText(dialog, IDC_CAPACITY);
        chosenSelection = SendMessageW(GetDlgItem(dialog, IDC_CARD_LIST), CB_GETCURSEL, 0, 0);
        chosenEntry = window->findChild<QComboBox *>()->currentText();
        chosenOnScreen = ShowsText(window, "2.00 MB");
        window->close();  // the close box
        return true;
      },
  });

  bool dialogLeft = dialog != nullptr && IsWindow(dialog);

  ASSERT_EQ(run.stepsDone, 2u) << "the script stopped at step " << run.stepsDone + 1;
  EXPECT_EQ(run.result, 0);
  EXPECT_FALSE(dialogLeft);
  EXPECT_EQ(firstCapacity, u"1.00 MB");
  EXPECT_EQ(firstSerial, u"1234-5678");
  EXPECT_TRUE(firstOnScreen);
  EXPECT_EQ(chosenSelection, 1);
  EXPECT_EQ(chosenEntry, "Beta");
  EXPECT_EQ(chosenCapacity, u"2.00 MB");
  EXPECT_TRUE(chosenOnScreen);
}

// The Qt display applies the user's locale when it opens; a locale that writes numbers
// with a decimal comma must change neither the window's title nor a capacity text.
class QtWindowInLocaleTest : public ::testing::TestWithParam<const char *> {
 protected:
  void TearDown() override {
    std::setlocale(LC_ALL, "C");
    setenv("LC_ALL", "C", 1);
    unsetenv("LOCPATH");
  }
};

TEST_P(QtWindowInLocaleTest, TitleAndCapacitiesKeepTheirPoint) {
  test_support::TempFolder folder;
  std::optional<test_support::TestLocale> locale = test_support::UsableLocale(GetParam(), folder.path());
  ASSERT_TRUE(locale);
  ASSERT_EQ(test_support::DecimalPointOf(*locale), ",");
  ui_test::UseOwnRuntimeFolder(folder);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  test_support::UseLocaleInEnvironment(*locale);

  test_support::ScriptedCardSource &source = test_support::InstallScriptedCardSource();
  test_support::ScriptedCard card;
  card.entry.name = "Karte";
  card.entry.mountPoint = folder.Folder("Karte").string();
  folder.File("Karte/file.txt");
  card.serial = 0x12345678;
  card.freeSpace = platform::FreeSpace{std::uint64_t{3} << 28, std::uint64_t{3} << 29};  // 0.75 and 1.5 GB
  source.cards.push_back(card);

  std::string reason;
  ASSERT_TRUE(platform::OpenQtDisplay(reason)) << reason;
  std::string pointInProcess = std::localeconv()->decimal_point;

  HWND dialog = nullptr;
  std::u16string capacity, free;
  bool titledOnScreen = false, capacityOnScreen = false;
  ui_test::ScriptRun run = ui_test::RunWinMainWith({
      [&] {
        dialog = FindWindowW(nullptr, u"Memvista v1.00");
        QWidget *window = VisibleWindowTitled("Memvista v1.00");
        if (dialog == nullptr || window == nullptr) return false;
        titledOnScreen = true;
        capacity = FieldText(dialog, IDC_CAPACITY);
        free = FieldText(dialog, IDC_FREE);
        capacityOnScreen = ShowsText(window, "1.50 GB");
        window->close();
        return true;
      },
  });

  EXPECT_EQ(pointInProcess, ",") << "the display did not apply " << locale->name;
  ASSERT_EQ(run.stepsDone, 1u) << "no window titled \"Memvista v1.00\" appeared under " << locale->name;
  EXPECT_EQ(run.result, 0);
  EXPECT_TRUE(titledOnScreen);
  EXPECT_EQ(capacity, u"1.50 GB");
  EXPECT_EQ(free, u"768.00 MB");
  EXPECT_TRUE(capacityOnScreen);
}

INSTANTIATE_TEST_SUITE_P(DecimalComma, QtWindowInLocaleTest, ::testing::Values("de_DE", "fr_FR"),
                         [](const ::testing::TestParamInfo<const char *> &testCase) {
                           return std::string(testCase.param);
                         });

}  // namespace
