#include <vector>

#include "resources/resource_ids.h"
#include "tests/window/recording_dialog.h"

namespace window_test {
namespace {

class MessageLoopTest : public HeadlessDialogTest {};

TEST_F(MessageLoopTest, CloseRequestDestroysTheDialogAndItsDestroyEndsTheLoop) {
  HWND dialog = MakeDialog();
  quitCodeOnDestroy = 7;
  platform::ReportCloseRequest(dialog);
  std::vector<MSG> taken = RunLoop(dialog);

  EXPECT_FALSE(IsWindow(dialog));
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].message, WM_CLOSE);
  EXPECT_EQ(taken[0].hwnd, dialog);
  EXPECT_EQ(taken[1].message, WM_QUIT);
  EXPECT_EQ(taken[1].wParam, WPARAM{7}) << "the loop ended on the quit posted on destroy";
  ASSERT_EQ(CallsOf(WM_CLOSE).size(), 1u);
  EXPECT_EQ(CallsOf(WM_DESTROY).size(), 1u);
  quitCodeOnDestroy = 5;
}

// A window destroyed by another program ends the loop as the close box does, only
// without the question: the window is gone, WM_CLOSE cannot be refused.
TEST_F(MessageLoopTest, AWindowDestroyedFromOutsideHearsItsDestroyAndEndsTheLoop) {
  HWND dialog = MakeDialog();
  HWND list = GetDlgItem(dialog, IDC_CARD_LIST);
  quitCodeOnDestroy = 7;
  PostMessageW(dialog, WM_NULL, 1, 0);
  platform::ReportWindowDestroyed(dialog);
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_FALSE(IsWindow(list));
  std::vector<MSG> taken = RunLoop(dialog);

  ASSERT_EQ(taken.size(), 1u) << "what was posted to the gone window went with it";
  EXPECT_EQ(taken[0].message, WM_QUIT);
  EXPECT_EQ(taken[0].wParam, WPARAM{7});
  EXPECT_EQ(CallsOf(WM_CLOSE).size(), 0u);
  EXPECT_EQ(CallsOf(WM_DESTROY).size(), 1u);
  quitCodeOnDestroy = 5;
}

TEST_F(MessageLoopTest, OnlyATopLevelWindowIsDestroyedFromOutside) {
  HWND dialog = MakeDialog();
  HWND list = GetDlgItem(dialog, IDC_CARD_LIST);
  platform::ReportWindowDestroyed(list);
  platform::ReportWindowDestroyed(nullptr);
  EXPECT_TRUE(IsWindow(list)) << "a control has no window of its own on the display";
  EXPECT_TRUE(IsWindow(dialog));
  EXPECT_EQ(CallsOf(WM_DESTROY).size(), 0u);
}

TEST_F(MessageLoopTest, QuitComesAfterThePostedMessages) {
  HWND dialog = MakeDialog();
  PostQuitMessage(3);
  PostMessageW(dialog, WM_NULL, 1, 0);
  PostMessageW(dialog, WM_NULL, 2, 0);
  std::vector<MSG> taken = RunLoop(dialog);
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_EQ(taken[0].wParam, WPARAM{1});
  EXPECT_EQ(taken[1].wParam, WPARAM{2});
  EXPECT_EQ(taken[2].message, WM_QUIT);
  EXPECT_EQ(taken[2].wParam, WPARAM{3});
  EXPECT_TRUE(IsWindow(dialog));
}

TEST_F(MessageLoopTest, EnterAndEscapeBecomeCommandsOneAndTwo) {
  HWND dialog = MakeDialog();
  HWND list = GetDlgItem(dialog, IDC_CARD_LIST);
  struct Case {
    HWND target;
    WPARAM key;
    bool handled;
    WPARAM command;
  } const cases[] = {
      {dialog, VK_RETURN, true, IDOK}, {dialog, VK_ESCAPE, true, IDCANCEL},
      {list, VK_RETURN, true, IDOK},   {list, VK_ESCAPE, true, IDCANCEL},
      {dialog, 'A', false, 0},         {list, 0x28 /* down */, false, 0},
  };
  for (const Case &one : cases) {
    SCOPED_TRACE(one.key);
    calls.clear();
    MSG key{one.target, WM_KEYDOWN, one.key, 0, 0, {0, 0}};
    EXPECT_EQ(IsDialogMessageW(dialog, &key) != 0, one.handled);
    std::vector<Call> commands = CallsOf(WM_COMMAND);
    if (one.handled) {
      ASSERT_EQ(commands.size(), 1u);
      EXPECT_EQ(commands[0].window, dialog);
      EXPECT_EQ(commands[0].first, one.command);
    } else {
      EXPECT_TRUE(commands.empty());
    }
  }
  // Keys for another window, and messages that are not keys, are not the dialog's.
  HWND other = MakeDialog(IDD_MAIN_DE);
  MSG foreign{other, WM_KEYDOWN, VK_RETURN, 0, 0, {0, 0}};
  MSG notKey{dialog, WM_CLOSE, VK_RETURN, 0, 0, {0, 0}};
  calls.clear();
  EXPECT_FALSE(IsDialogMessageW(dialog, &foreign));
  EXPECT_FALSE(IsDialogMessageW(dialog, &notKey));
  EXPECT_FALSE(IsDialogMessageW(dialog, nullptr));
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(IsWindow(dialog)) << "Enter and Escape leave the window open";
}

TEST_F(MessageLoopTest, KeysReportedByTheDisplayReachTheDialogThroughTheLoop) {
  HWND dialog = MakeDialog();
  platform::ReportKeyDown(GetDlgItem(dialog, IDC_CARD_LIST), VK_ESCAPE);
  platform::ReportKeyDown(dialog, VK_RETURN);
  calls.clear();
  RunLoop(dialog);
  std::vector<Call> commands = CallsOf(WM_COMMAND);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].first, WPARAM{IDCANCEL});
  EXPECT_EQ(commands[1].first, WPARAM{IDOK});
  EXPECT_TRUE(CallsOf(WM_KEYDOWN).empty()) << "a handled key is not dispatched as well";
}

TEST_F(MessageLoopTest, GetMessageFiltersAndRefusesBadArguments) {
  HWND dialog = MakeDialog();
  HWND other = MakeDialog();
  PostMessageW(other, WM_NULL, 1, 0);
  PostMessageW(GetDlgItem(dialog, IDC_ABOUT), WM_COMMAND, 2, 0);
  PostMessageW(nullptr, WM_NULL, 3, 0);
  MSG message{};
  EXPECT_EQ(GetMessageW(&message, dialog, 0, 0), TRUE) << "a child's message is the dialog's too";
  EXPECT_EQ(message.wParam, WPARAM{2});
  EXPECT_EQ(GetMessageW(&message, nullptr, WM_NULL, WM_NULL), TRUE);
  EXPECT_EQ(message.wParam, WPARAM{1});
  EXPECT_EQ(GetMessageW(nullptr, nullptr, 0, 0), -1);
  EXPECT_EQ(GetMessageW(&message, reinterpret_cast<HWND>(0xBAD0), 0, 0), -1);
  EXPECT_EQ(GetMessageW(&message, nullptr, 0, 0), TRUE);
  EXPECT_EQ(message.hwnd, nullptr);
  EXPECT_EQ(message.wParam, WPARAM{3});
  EXPECT_EQ(DispatchMessageW(&message), 0) << "a message for no window goes nowhere";
}

}  // namespace
}  // namespace window_test
