#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/window_reading.h"
#include "resources/resource_ids.h"
#include "tests/window/recording_dialog.h"

namespace window_test {
namespace {

class ComboBoxTest : public HeadlessDialogTest {
 protected:
  void SetUp() override {
    HeadlessDialogTest::SetUp();
    dialog_ = MakeDialog();
    list_ = GetDlgItem(dialog_, IDC_CARD_LIST);
    ASSERT_NE(list_, nullptr);
  }

  LRESULT Add(const std::u16string &text) {
    return SendMessageW(list_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }

  std::u16string Entry(int position) {
    LRESULT length = SendMessageW(list_, CB_GETLBTEXTLEN, static_cast<WPARAM>(position), 0);
    if (length < 0) return u"<none>";
    std::u16string text(static_cast<std::size_t>(length) + 1, u'#');
    LRESULT copied =
        SendMessageW(list_, CB_GETLBTEXT, static_cast<WPARAM>(position), reinterpret_cast<LPARAM>(text.data()));
    EXPECT_EQ(copied, length);
    EXPECT_EQ(text.back(), u'\0') << "the copy ends with a terminator";
    text.pop_back();
    return text;
  }

  std::vector<std::u16string> Entries() {
    std::vector<std::u16string> entries;
    LRESULT count = SendMessageW(list_, CB_GETCOUNT, 0, 0);
    for (int position = 0; position < count; ++position) entries.push_back(Entry(position));
    return entries;
  }

  HWND dialog_ = nullptr;
  HWND list_ = nullptr;
};

struct SortCase {
  const char *name;
  std::vector<std::u16string> added;
  std::vector<LRESULT> positions;  // what each CB_ADDSTRING returned
  std::vector<std::u16string> listed;
};

TEST_F(ComboBoxTest, KeepsEntriesSortedWithoutRegardToCase) {
  const SortCase cases[] = {
      {"enumeration order", {u"SD Card", u"CF Card", u"Backup"}, {0, 0, 0}, {u"Backup", u"CF Card", u"SD Card"}},
      {"case is ignored",
       {u"beta", u"Alpha", u"GAMMA", u"delta"},
       {0, 0, 2, 2},
       {u"Alpha", u"beta", u"delta", u"GAMMA"}},
      {"lower case first in code order", {u"b", u"C", u"a"}, {0, 1, 0}, {u"a", u"b", u"C"}},
      {"equal texts keep their order", {u"card", u"CARD", u"Card"}, {0, 1, 2}, {u"card", u"CARD", u"Card"}},
      {"a prefix sorts first", {u"Card 10", u"Card", u"Card 1"}, {0, 0, 1}, {u"Card", u"Card 1", u"Card 10"}},
      {"accented letters fold too", {u"\u00C9tui", u"\u00E9cran"}, {0, 0}, {u"\u00E9cran", u"\u00C9tui"}},
      {"empty text first", {u"x", u""}, {0, 0}, {u"", u"x"}},
      {"each after the last, whatever its case",
       {u"alpha", u"Beta", u"beta", u"CHARLIE", u"charlie 2"},
       {0, 1, 2, 3, 4},
       {u"alpha", u"Beta", u"beta", u"CHARLIE", u"charlie 2"}},
      {"before the last only by its case folded",
       {u"Card 1", u"Card 2", u"card 10", u"CARD 11", u"card 1"},
       {0, 1, 1, 2, 1},
       {u"Card 1", u"card 1", u"card 10", u"CARD 11", u"Card 2"}},
  };
  for (const SortCase &sortCase : cases) {
    SCOPED_TRACE(sortCase.name);
    SendMessageW(list_, CB_RESETCONTENT, 0, 0);
    std::vector<LRESULT> positions;
    for (const std::u16string &text : sortCase.added) positions.push_back(Add(text));
    EXPECT_EQ(positions, sortCase.positions);
    EXPECT_EQ(Entries(), sortCase.listed);
  }
}

TEST_F(ComboBoxTest, SelectionFromTheProgramRaisesNoNotification) {
  Add(u"B");
  Add(u"A");
  calls.clear();
  EXPECT_EQ(SendMessageW(list_, CB_SETCURSEL, 1, 0), 1);
  EXPECT_EQ(SendMessageW(list_, CB_GETCURSEL, 0, 0), 1);
  EXPECT_TRUE(calls.empty()) << "the dialog procedure heard of it";
  MSG message{};
  EXPECT_EQ(GetMessageW(&message, nullptr, 0, 0), 0);
  EXPECT_EQ(message.message, WM_QUIT);
  EXPECT_EQ(message.wParam, static_cast<WPARAM>(platform::kNoMoreInputExitCode)) << "something was posted";
}

TEST_F(ComboBoxTest, SelectionFollowsItsEntryAndClearsWhenOutOfRange) {
  EXPECT_EQ(SendMessageW(list_, CB_GETCURSEL, 0, 0), CB_ERR) << "a new list has no selection";
  Add(u"M");
  SendMessageW(list_, CB_SETCURSEL, 0, 0);
  Add(u"A");  // lands before the selected entry
  EXPECT_EQ(SendMessageW(list_, CB_GETCURSEL, 0, 0), 1);
  Add(u"Z");
  EXPECT_EQ(SendMessageW(list_, CB_GETCURSEL, 0, 0), 1);

  EXPECT_EQ(SendMessageW(list_, CB_SETCURSEL, 3, 0), CB_ERR);
  EXPECT_EQ(SendMessageW(list_, CB_GETCURSEL, 0, 0), CB_ERR);
  SendMessageW(list_, CB_SETCURSEL, 2, 0);
  EXPECT_EQ(SendMessageW(list_, CB_SETCURSEL, static_cast<WPARAM>(-1), 0), CB_ERR);
  EXPECT_EQ(SendMessageW(list_, CB_GETCURSEL, 0, 0), CB_ERR);

  SendMessageW(list_, CB_SETCURSEL, 0, 0);
  EXPECT_EQ(SendMessageW(list_, CB_RESETCONTENT, 0, 0), 0);
  EXPECT_EQ(SendMessageW(list_, CB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(SendMessageW(list_, CB_GETCURSEL, 0, 0), CB_ERR);
}

TEST_F(ComboBoxTest, DeletingAnEntryMovesTheLaterOnesUpAndKeepsTheSelectedEntry) {
  for (const char16_t *text : {u"A", u"B", u"C", u"D"}) Add(text);
  SendMessageW(list_, CB_SETCURSEL, 2, 0);
  EXPECT_EQ(SendMessageW(list_, CB_DELETESTRING, 0, 0), 3) << "the entries left";
  EXPECT_EQ(Entries(), (std::vector<std::u16string>{u"B", u"C", u"D"}));
  EXPECT_EQ(SendMessageW(list_, CB_GETCURSEL, 0, 0), 1) << "C stays selected";
  EXPECT_EQ(SendMessageW(list_, CB_DELETESTRING, 2, 0), 2);
  EXPECT_EQ(SendMessageW(list_, CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(SendMessageW(list_, CB_DELETESTRING, 1, 0), 1);
  EXPECT_EQ(SendMessageW(list_, CB_GETCURSEL, 0, 0), CB_ERR) << "the selected entry went";
  EXPECT_EQ(SendMessageW(list_, CB_DELETESTRING, 1, 0), CB_ERR) << "past the end";
  EXPECT_EQ(SendMessageW(list_, CB_DELETESTRING, static_cast<WPARAM>(-1), 0), CB_ERR);
  EXPECT_EQ(Entries(), (std::vector<std::u16string>{u"B"}));
}

// An entry added after others were taken out holds its own text alone, whatever the
// length of those taken out (whose room it may take) and wherever it sorts.
TEST_F(ComboBoxTest, AnEntryAddedAfterOthersWentHoldsItsOwnTextOnly) {
  struct Case {
    const char *name;
    std::vector<std::u16string> before;
    UINT removal;  // CB_RESETCONTENT, or CB_DELETESTRING of position 0
    std::vector<std::u16string> added;
    std::vector<std::u16string> listed;
  };
  const std::u16string longName(40, u'y');
  const Case cases[] = {
      {"a shorter name after a long one", {u"card0000 long name"}, CB_RESETCONTENT, {u"card1"}, {u"card1"}},
      {"a longer name after a short one", {u"a"}, CB_RESETCONTENT, {longName}, {longName}},
      {"an empty name after a long one", {longName}, CB_RESETCONTENT, {u""}, {u""}},
      {"the list emptied of several", {u"card0001", u"card0002"}, CB_RESETCONTENT, {u"c", u"b"}, {u"b", u"c"}},
      {"the list filled past its old length",
       {u"card0001", u"card0002"},
       CB_RESETCONTENT,
       {u"d", u"b", u"e", u"a"},
       {u"a", u"b", u"d", u"e"}},
      {"after a deleted entry, sorted before the one left",
       {u"card0000 long name", u"zeta"},
       CB_DELETESTRING,
       {u"card1", u"alpha"},
       {u"alpha", u"card1", u"zeta"}},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.name);
    SendMessageW(list_, CB_RESETCONTENT, 0, 0);
    for (const std::u16string &text : test.before) Add(text);
    SendMessageW(list_, test.removal, 0, 0);
    for (const std::u16string &text : test.added) Add(text);
    EXPECT_EQ(Entries(), test.listed);
  }
}

TEST_F(ComboBoxTest, EntryTextAndLengthCheckThePosition) {
  const std::u16string longName(40, u'x');  // longer than the program's 20-character buffers
  Add(longName);
  Add(u"Card");
  EXPECT_EQ(SendMessageW(list_, CB_GETLBTEXTLEN, 1, 0), 40);
  EXPECT_EQ(Entry(1), longName);
  EXPECT_EQ(Entry(0), u"Card");

  WCHAR untouched[4] = {u'a', u'b', u'c', 0};
  for (WPARAM position : {WPARAM{2}, static_cast<WPARAM>(-1)}) {
    EXPECT_EQ(SendMessageW(list_, CB_GETLBTEXTLEN, position, 0), CB_ERR);
    EXPECT_EQ(SendMessageW(list_, CB_GETLBTEXT, position, reinterpret_cast<LPARAM>(untouched)), CB_ERR);
  }
  EXPECT_EQ(std::u16string(untouched), u"abc");
  EXPECT_EQ(SendMessageW(list_, CB_GETLBTEXT, 0, 0), CB_ERR) << "no buffer";
  EXPECT_EQ(SendMessageW(list_, CB_ADDSTRING, 0, 0), CB_ERR) << "no text";
  EXPECT_EQ(SendMessageW(list_, CB_GETCOUNT, 0, 0), 2);
}

// The window core's views of the texts give a reader what the messages copy: each entry
// whole, nothing past the last one or of a window that is no combo box, and a field's text
// as GetWindowTextW gives it, with when it was last set.
TEST_F(ComboBoxTest, TheViewsOfTheTextsGiveWhatTheMessagesCopy) {
  const std::u16string longName(300, u'x');  // longer than MAX_PATH
  for (const std::u16string &text : {longName, std::u16string(u"Card"), std::u16string(u"")}) Add(text);
  struct Case {
    HWND window;
    std::size_t position;
    std::optional<std::u16string> entry;
  };
  HWND field = GetDlgItem(dialog_, IDC_CAPACITY);
  const Case cases[] = {
      {list_, 0, u""},
      {list_, 1, u"Card"},
      {list_, 2, longName},
      {list_, 3, std::nullopt},
      {list_, static_cast<std::size_t>(-1), std::nullopt},
      {field, 0, std::nullopt},
      {dialog_, 0, std::nullopt},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.position);
    std::optional<std::u16string_view> entry = platform::window::EntryText(test.window, test.position);
    EXPECT_EQ(entry.has_value(), test.entry.has_value());
    if (entry && test.entry) {
      EXPECT_EQ(*entry, *test.entry);
      EXPECT_EQ(*entry, Entry(static_cast<int>(test.position)));
    }
  }
  SendMessageW(list_, CB_DELETESTRING, 0, 0);  // the entries held behind the listed ones are not given
  std::optional<platform::window::EntryTexts> listed = platform::window::EntriesOf(list_);
  ASSERT_TRUE(listed);
  std::vector<std::u16string> texts;
  for (std::size_t at = 0; at < listed->Size(); ++at) texts.emplace_back(listed->At(at));
  EXPECT_EQ(texts, Entries());
  EXPECT_FALSE(platform::window::EntriesOf(field));
  EXPECT_FALSE(platform::window::EntriesOf(dialog_));
  for (const std::u16string &text : {std::u16string(u"25.24 MB"), longName, std::u16string(), std::u16string()}) {
    std::optional<platform::window::WindowTextState> before = platform::window::TextState(field);
    ASSERT_TRUE(before);
    SetWindowTextW(field, text.c_str());
    std::vector<WCHAR> copy(text.size() + 1, u'#');
    int copied = GetWindowTextW(field, copy.data(), static_cast<int>(copy.size()));
    std::optional<platform::window::WindowTextState> state = platform::window::TextState(field);
    ASSERT_TRUE(state);
    ASSERT_EQ(state->text, text);
    EXPECT_GT(state->setAt, before->setAt) << "each setting counts, the same text again too";
    EXPECT_EQ(state->setAt, platform::window::TextSettings());
    EXPECT_EQ(std::u16string_view(copy.data(), static_cast<std::size_t>(copied)), text);
  }
  // The settings of other windows count too, but leave the field's as it was.
  const std::uint64_t fieldSetAt = platform::window::TextState(field)->setAt;
  SetWindowTextW(GetDlgItem(dialog_, IDC_FREE), u"x");
  SetWindowTextW(dialog_, u"Caption");
  EXPECT_EQ(platform::window::TextState(field)->setAt, fieldSetAt) << "another window's setting moved it";
  EXPECT_EQ(platform::window::TextSettings(), fieldSetAt + 2);
}

TEST_F(ComboBoxTest, UserChoicePostsSelectionChangeToTheDialog) {
  Add(u"A");
  Add(u"B");
  platform::ReportUserSelection(list_, 1);
  platform::ReportUserSelection(list_, 2);  // no such entry: nothing happens
  EXPECT_EQ(SendMessageW(list_, CB_GETCURSEL, 0, 0), 1);
  calls.clear();
  RunLoop(dialog_);
  std::vector<Call> commands = CallsOf(WM_COMMAND);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].window, dialog_);
  EXPECT_EQ(commands[0].first, (WPARAM{1} << 16) | IDC_CARD_LIST);
  EXPECT_EQ(commands[0].first, WPARAM{66549});
  EXPECT_EQ(commands[0].second, reinterpret_cast<LPARAM>(list_));
}

}  // namespace
}  // namespace window_test
