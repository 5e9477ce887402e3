// A dialog procedure for tests that writes down every message it gets, and the fixture
// that makes dialogs on the headless driver and cleans up after them.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/window/headless_driver.h"
#include "platform/window_api.h"

namespace window_test {

struct Call {
  HWND window;
  UINT message;
  WPARAM first;
  LPARAM second;
  bool windowExisted;  // IsWindow at the time of the call
};

inline std::vector<Call> calls;
inline int quitCodeOnDestroy = 5;

// Posts the quit message with quitCodeOnDestroy on WM_DESTROY, leaves everything else to
// the default processing, and answers 1 for WM_INITDIALOG and WM_COMMAND.
inline INT_PTR CALLBACK RecordingDialogProc(HWND window, UINT message, WPARAM first, LPARAM second) {
  calls.push_back({window, message, first, second, IsWindow(window) != 0});
  switch (message) {
    case WM_INITDIALOG:
    case WM_COMMAND:
      return 1;
    case WM_DESTROY:
      PostQuitMessage(quitCodeOnDestroy);
      return DefWindowProcW(window, message, first, second);
    default:
      return DefWindowProcW(window, message, first, second);
  }
}

inline std::vector<Call> CallsOf(UINT message) {
  std::vector<Call> found;
  for (const Call &call : calls) {
    if (call.message == message) found.push_back(call);
  }
  return found;
}

inline const DLGTEMPLATE *LoadTemplate(int number) {
  HRSRC found = FindResourceW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(static_cast<UINT_PTR>(number)), RT_DIALOG);
  return static_cast<const DLGTEMPLATE *>(LoadResource(GetModuleHandleW(nullptr), found));
}

// Takes every message there is, up to the end that the headless driver gives.
inline std::vector<MSG> RunLoop(HWND dialog) {
  std::vector<MSG> taken;
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) != 0) {
    taken.push_back(message);
    if (!IsDialogMessageW(dialog, &message)) DispatchMessageW(&message);
  }
  taken.push_back(message);  // the quit message that ended it
  return taken;
}

class HeadlessDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::UseDisplayDriver(nullptr);
    platform::SetHeadlessScreenSize(platform::kDefaultHeadlessScreen.width, platform::kDefaultHeadlessScreen.height);
    calls.clear();
  }

  void TearDown() override {
    for (HWND dialog : made_) DestroyWindow(dialog);
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) != 0 || message.wParam != static_cast<WPARAM>(-1)) {
    }
  }

  HWND MakeDialog(int number = 110) {
    HWND dialog =
        CreateDialogIndirectParamW(GetModuleHandleW(nullptr), LoadTemplate(number), nullptr, RecordingDialogProc, 0);
    made_.push_back(dialog);
    return dialog;
  }

 private:
  std::vector<HWND> made_;
};

}  // namespace window_test
