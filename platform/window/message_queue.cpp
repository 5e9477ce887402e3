// The process's message queue: posted messages in order, the quit request after them,
// and the display driver's input when the queue is empty.
#include <chrono>
#include <deque>

#include "platform/window/window_table.h"

using platform::window::Find;

namespace {

std::deque<MSG> queue;
bool quitRequested = false;
int quitCode = 0;

DWORD Now() {
  auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

bool IsWithin(HWND handle, HWND ancestor) {
  for (platform::window::Window *window = Find(handle); window != nullptr; window = Find(window->parent)) {
    if (window->handle == ancestor) return true;
  }
  return false;
}

bool Matches(const MSG &message, HWND window, UINT first, UINT last) {
  if (window != nullptr && !IsWithin(message.hwnd, window)) return false;
  if (first == 0 && last == 0) return true;
  return message.message >= first && message.message <= last;
}

MSG QuitMessage(int exitCode) {
  return {nullptr, WM_QUIT, static_cast<WPARAM>(static_cast<INT_PTR>(exitCode)), 0, Now(), {0, 0}};
}

}  // namespace

namespace platform::window {

void ForgetQueuedMessages(HWND handle) {
  std::erase_if(queue, [handle](const MSG &message) { return message.hwnd == handle; });
}

}  // namespace platform::window

BOOL PostMessageW(HWND window, UINT message, WPARAM first, LPARAM second) {
  if (window != nullptr && platform::window::FindOrFail(window) == nullptr) return FALSE;
  queue.push_back({window, message, first, second, Now(), {0, 0}});
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  quitRequested = true;
  quitCode = exitCode;
}

// Returns 0 for the quit message, -1 for a bad argument, else 1. When the display can
// give no more input (the headless driver never can), the loop ends as if the quit
// message had come, with exit code kNoMoreInputExitCode, instead of waiting forever.
BOOL GetMessageW(MSG *message, HWND window, UINT first, UINT last) {
  if (message == nullptr) return -1;
  if (window != nullptr && platform::window::FindOrFail(window) == nullptr) return -1;
  for (;;) {
    for (auto at = queue.begin(); at != queue.end(); ++at) {
      if (!Matches(*at, window, first, last)) continue;
      *message = *at;
      queue.erase(at);
      return message->message == WM_QUIT ? FALSE : TRUE;
    }
    if (quitRequested) {
      quitRequested = false;
      *message = QuitMessage(quitCode);
      return FALSE;
    }
    if (!platform::CurrentDisplayDriver().waitForInput()) {
      *message = QuitMessage(platform::kNoMoreInputExitCode);
      return FALSE;
    }
  }
}

BOOL IsDialogMessageW(HWND dialog, MSG *message) {
  if (message == nullptr || Find(dialog) == nullptr) return FALSE;
  if (message->message != WM_KEYDOWN || !IsWithin(message->hwnd, dialog)) return FALSE;
  int command = 0;
  if (message->wParam == VK_RETURN) command = IDOK;
  if (message->wParam == VK_ESCAPE) command = IDCANCEL;
  if (command == 0) return FALSE;
  platform::window::Deliver(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(command), 0), 0);
  return TRUE;
}

LRESULT DispatchMessageW(const MSG *message) {
  if (message == nullptr) return 0;
  return platform::window::Deliver(message->hwnd, message->message, message->wParam, message->lParam);
}
