// The main dialog on the headless display with scripted cards: what it shows when it
// opens, how it follows a choice in its card list, and what it leaves alone.
#include "ui/main_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>

#include "cardinfo/app_values.h"
#include "platform/window/headless_driver.h"
#include "resources/resource_ids.h"
#include "tests/ui/ui_fixture.h"
#include "ui/about_line.h"

namespace ui_test {
namespace {

using Texts = std::vector<std::u16string>;

const Texts kNoDetails{u"", u"", u"", u"", u""};

// Each card's size tells which card the fields show.
const std::map<std::string, std::uint64_t> kCardSizes{{"Alpha", 1 << 20}, {"Beta", 2 << 20}, {"Gamma", 3 << 20}};
const std::map<std::string, Texts> kCardDetails{
    {"Alpha", {u"1.00 MB", u"512.00 KB", u"1234-5678", u"3-SanDisk", u"1223629"}},
    {"Beta", {u"2.00 MB", u"1.00 MB", u"1234-5678", u"3-SanDisk", u"1223629"}},
    {"Gamma", {u"3.00 MB", u"1.50 MB", u"1234-5678", u"3-SanDisk", u"1223629"}},
};

class MainDialogTest : public UiTest {
 protected:
  void AddCards(const std::vector<std::string> &names) {
    for (const std::string &name : names) AddCard(name, kCardSizes.at(name));
  }
  // The cards mounted become names: the others go, the missing ones come.
  void MountOnly(const std::vector<std::string> &names) {
    std::erase_if(source_->cards, [&](const test_support::ScriptedCard &card) {
      return std::find(names.begin(), names.end(), card.entry.name) == names.end();
    });
    for (const std::string &name : names) {
      bool present = std::any_of(source_->cards.begin(), source_->cards.end(),
                                 [&](const test_support::ScriptedCard &card) { return card.entry.name == name; });
      if (!present) AddCard(name, kCardSizes.at(name));
    }
  }
  static Texts Wide(const std::vector<std::string> &names) {
    Texts texts;
    for (const std::string &name : names) texts.emplace_back(name.begin(), name.end());
    return texts;
  }
};

TEST_F(MainDialogTest, OpensWithCaptionAboutLineAndTheFirstCardShownThenSelected) {
  AddCards({"Beta", "Alpha"});
  ASSERT_NE(OpenMainDialog(IDD_MAIN_EN), nullptr);

  EXPECT_EQ(Caption(), u"Memvista v1.00");
  WCHAR about[kAboutLineSize];
  BuildAboutLine(about);
  EXPECT_EQ(Field(IDC_ABOUT), about);
  EXPECT_EQ(ListEntries(), Wide({"Alpha", "Beta"}));
  EXPECT_EQ(Selection(), 0);
  EXPECT_EQ(ValueFields(), kCardDetails.at("Alpha"));

  // The details reach the display before the list shows position 0 as selected.
  const std::vector<DisplayEvent> &events = Events();
  auto identifier = std::find_if(events.begin(), events.end(), [](const DisplayEvent &e) {
    return e.kind == DisplayEvent::kText && e.text == u"1223629";
  });
  auto selected = std::find_if(events.begin(), events.end(),
                               [](const DisplayEvent &e) { return e.kind == DisplayEvent::kList && e.selection == 0; });
  ASSERT_NE(identifier, events.end());
  ASSERT_NE(selected, events.end());
  EXPECT_LT(identifier - events.begin(), selected - events.begin());
}

struct NoCardCase {
  const char *name;
  int dialogNumber;
  BYTE german;
  const char16_t *none;
};
void PrintTo(const NoCardCase &c, std::ostream *out) {
  *out << c.name;
}

class NoCardTest : public MainDialogTest, public ::testing::WithParamInterface<NoCardCase> {};

TEST_P(NoCardTest, ListsOnlyThePlaceholderSelectedWithEveryFieldEmpty) {
  UseGerman = GetParam().german;
  AddCard("System", 1 << 20).entry.system = true;  // the running system is never listed
  ASSERT_NE(OpenMainDialog(GetParam().dialogNumber), nullptr);

  EXPECT_EQ(ListEntries(), Texts{GetParam().none});
  EXPECT_EQ(Selection(), 0);
  EXPECT_EQ(ValueFields(), kNoDetails);
}

INSTANTIATE_TEST_SUITE_P(Languages, NoCardTest,
                         ::testing::Values(NoCardCase{"English", IDD_MAIN_EN, 0, u"None"},
                                           NoCardCase{"German", IDD_MAIN_DE, 1, u"Kein"}),
                         [](const auto &test) { return std::string(test.param.name); });

struct ChoiceCase {
  const char *name;
  std::vector<std::string> before;  // the cards when the dialog opens
  int picked;                       // -1: a selection change while nothing is selected
  std::vector<std::string> after;   // the cards when the choice is made (or the mount event comes)
  LRESULT selected;
  std::vector<std::string> entries;
  const char *shown;  // the card whose details fill the fields; null: none
};
void PrintTo(const ChoiceCase &c, std::ostream *out) {
  *out << c.name;
}

// The same refresh comes from a pick in the list, and from a mount event while the
// dialog shows the card of that position (picked before the cards changed).
enum class Refresh { kPick, kMountEvent };

class ChoiceTest : public MainDialogTest, public ::testing::WithParamInterface<std::tuple<ChoiceCase, Refresh>> {};

TEST_P(ChoiceTest, RebuildsTheListAndShowsThePickedCardOrThePositionThatStillExists) {
  const ChoiceCase &choice = std::get<0>(GetParam());
  bool byMountEvent = std::get<1>(GetParam()) == Refresh::kMountEvent;
  AddCards(choice.before);
  ASSERT_NE(OpenMainDialog(IDD_MAIN_EN), nullptr);
  HWND list = GetDlgItem(dialog_, IDC_CARD_LIST);
  if (choice.picked < 0) {
    SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    ASSERT_EQ(Selection(), CB_ERR);
  } else if (byMountEvent) {
    Choose(choice.picked);
    ASSERT_EQ(Selection(), choice.picked);
  }
  MountOnly(choice.after);

  if (byMountEvent) {
    PostMessageW(dialog_, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
    DeliverQueued();
  } else if (choice.picked >= 0) {
    Choose(choice.picked);
  } else {
    PostMessageW(dialog_, WM_COMMAND, MAKEWPARAM(IDC_CARD_LIST, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    DeliverQueued();
  }

  EXPECT_EQ(ListEntries(), choice.entries.empty() ? Texts{u"None"} : Wide(choice.entries));
  EXPECT_EQ(Selection(), choice.selected);
  EXPECT_EQ(ValueFields(), choice.shown != nullptr ? kCardDetails.at(choice.shown) : kNoDetails);
}

INSTANTIATE_TEST_SUITE_P(
    Choices, ChoiceTest,
    ::testing::Combine(
        ::testing::Values(
            ChoiceCase{"SecondPickedAfterTheFirstWentAway", {"Alpha", "Beta"}, 1, {"Beta"}, 0, {"Beta"}, "Beta"},
            ChoiceCase{"SecondPickedAfterItWentAway", {"Alpha", "Beta"}, 1, {"Alpha"}, 0, {"Alpha"}, "Alpha"},
            ChoiceCase{"FirstPickedAfterTheSecondWentAway", {"Alpha", "Beta"}, 0, {"Alpha"}, 0, {"Alpha"}, "Alpha"},
            ChoiceCase{"FirstPickedAfterItWentAway", {"Alpha", "Beta"}, 0, {"Beta"}, 0, {"Beta"}, "Beta"},
            ChoiceCase{"SecondPickedWhileNothingChanged",
                       {"Alpha", "Beta"},
                       1,
                       {"Alpha", "Beta"},
                       1,
                       {"Alpha", "Beta"},
                       "Beta"},
            // The card picked is shown where it now stands, not the card now at its old position.
            ChoiceCase{"PickedCardShownAfterOneBeforeItWentAway",
                       {"Alpha", "Beta", "Gamma"},
                       1,
                       {"Beta", "Gamma"},
                       0,
                       {"Beta", "Gamma"},
                       "Beta"},
            ChoiceCase{"PickedCardShownAfterOneThatSortsBeforeItCame",
                       {"Beta", "Gamma"},
                       0,
                       {"Alpha", "Beta", "Gamma"},
                       1,
                       {"Alpha", "Beta", "Gamma"},
                       "Beta"},
            // Only when the card picked is gone is the position kept, or the last one taken.
            ChoiceCase{"PositionKeptWhenThePickedCardWentAndTheListIsStillLongEnough",
                       {"Alpha", "Beta", "Gamma"},
                       1,
                       {"Alpha", "Gamma"},
                       1,
                       {"Alpha", "Gamma"},
                       "Gamma"},
            ChoiceCase{"LastTakenWhenThePickedCardWentFromTheEnd",
                       {"Alpha", "Beta", "Gamma"},
                       2,
                       {"Alpha", "Beta"},
                       1,
                       {"Alpha", "Beta"},
                       "Beta"},
            ChoiceCase{"LastPickedAfterAllWentAway", {"Alpha"}, 0, {}, 0, {}, nullptr},
            ChoiceCase{"NothingSelectedPicksTheLastCard",
                       {"Alpha", "Beta"},
                       -1,
                       {"Alpha", "Beta"},
                       1,
                       {"Alpha", "Beta"},
                       "Beta"},
            ChoiceCase{"NothingSelectedWithoutCardsPicksTheFirstPosition", {}, -1, {}, 0, {}, nullptr}),
        ::testing::Values(Refresh::kPick, Refresh::kMountEvent)),
    [](const auto &test) {
      return std::string(std::get<0>(test.param).name) +
             (std::get<1>(test.param) == Refresh::kPick ? "_Pick" : "_MountEvent");
    });

TEST_F(MainDialogTest, EnterLeavesTheWindowAsItIs) {
  AddCards({"Alpha", "Beta"});
  ASSERT_NE(OpenMainDialog(IDD_MAIN_EN), nullptr);
  Choose(1);
  int enumerations = source_->enumerations;

  platform::ReportKeyDown(GetDlgItem(dialog_, IDC_CARD_LIST), VK_RETURN);
  DeliverQueued();  // fails when the quit message comes

  EXPECT_TRUE(IsWindow(dialog_));
  EXPECT_EQ(source_->enumerations, enumerations);
  EXPECT_EQ(Selection(), 1);
  EXPECT_EQ(ValueFields(), kCardDetails.at("Beta"));
}

// Escape and the close box end the window the same way: destroyed, and the quit message
// with exit code 0.
class ClosingTest : public MainDialogTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ClosingTest, EscapeClosesTheWindowAsItsCloseBoxDoes) {
  AddCards({"Alpha"});
  ASSERT_NE(OpenMainDialog(IDD_MAIN_EN), nullptr);
  if (GetParam()) {
    platform::ReportKeyDown(GetDlgItem(dialog_, IDC_CARD_LIST), VK_ESCAPE);
  } else {
    platform::ReportCloseRequest(dialog_);
  }
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) != 0) {
    if (!IsDialogMessageW(dialog_, &message)) DispatchMessageW(&message);
  }
  EXPECT_FALSE(IsWindow(dialog_));
  EXPECT_EQ(message.wParam, 0u);
  dialog_ = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Ways, ClosingTest, ::testing::Values(true, false),
                         [](const auto &test) { return std::string(test.param ? "Escape" : "CloseBox"); });

TEST_F(MainDialogTest, CommandsOtherThanTheListsSelectionChangeDoNothing) {
  AddCards({"Alpha"});
  ASSERT_NE(OpenMainDialog(IDD_MAIN_EN), nullptr);
  int enumerations = source_->enumerations;

  for (WPARAM command : {WPARAM{IDOK}, WPARAM{IDC_CARD_LIST}, MAKEWPARAM(IDC_CARD_LIST, 2),
                         MAKEWPARAM(IDC_MANUFACTURER, CBN_SELCHANGE)}) {
    EXPECT_EQ(MainDialogProc(dialog_, WM_COMMAND, command, 0), 1) << command;
  }
  EXPECT_EQ(source_->enumerations, enumerations);
  EXPECT_TRUE(IsWindow(dialog_));
}

struct ScreenCase {
  const char *name;
  int widthMinusDialog;  // the screen's width less the dialog's
  int expectedLeft;
};
void PrintTo(const ScreenCase &c, std::ostream *out) {
  *out << c.name;
}

class CentringTest : public MainDialogTest, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(CentringTest, CentresHorizontallyAndKeepsTopAndSize) {
  // The dialog's frame as it was made, before the preparation moved it.
  ASSERT_NE(OpenMainDialog(IDD_MAIN_EN), nullptr);
  auto creation = std::find_if(Events().begin(), Events().end(), [&](const DisplayEvent &e) {
    return e.kind == DisplayEvent::kCreate && e.window == dialog_;
  });
  ASSERT_NE(creation, Events().end());
  RECT made = creation->rect;
  CloseMainDialog();
  int width = made.right - made.left;
  int height = made.bottom - made.top;
  ASSERT_GT(width, 0);

  platform::SetHeadlessScreenSize(width + GetParam().widthMinusDialog, 600);
  ASSERT_NE(OpenMainDialog(IDD_MAIN_EN), nullptr);
  RECT frame{};
  ASSERT_TRUE(GetWindowRect(dialog_, &frame));
  EXPECT_EQ(frame.left, GetParam().expectedLeft);
  EXPECT_EQ(frame.top, made.top);
  EXPECT_EQ(frame.right - frame.left, width);
  EXPECT_EQ(frame.bottom - frame.top, height);
}

INSTANTIATE_TEST_SUITE_P(Screens, CentringTest,
                         ::testing::Values(ScreenCase{"AsWideAsTheDialog", 0, 0}, ScreenCase{"OddSurplus", 101, 50},
                                           ScreenCase{"Wider", 300, 150},
                                           // Division truncates toward zero.
                                           ScreenCase{"NarrowerByThree", -3, -1}),
                         [](const auto &test) { return std::string(test.param.name); });

TEST(AboutLineTest, IsTheSignTheMakerAndTheBuildYear) {
  // "Sep 28 2009": a month, a day and the year from position 7.
  std::u16string date = BuildDate;
  ASSERT_EQ(date.size(), 11u);
  for (std::size_t i = 7; i < 11; ++i) EXPECT_TRUE(date[i] >= u'0' && date[i] <= u'9') << i;

  WCHAR line[kAboutLineSize];
  EXPECT_EQ(BuildAboutLine(line), 1);
  EXPECT_EQ(std::u16string(line), std::u16string(u"\u00A9 " MEMVISTA_MAKER u" ") + date.substr(7));
}

}  // namespace
}  // namespace ui_test
