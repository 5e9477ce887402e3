#include "platform/window/window_table.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace platform::window {

namespace {

// Handles count up from here in steps of 4, so none is ever used twice; the values
// below are kept for handles that stand for windows of other programs.
constexpr std::uintptr_t kFirstHandle = 0x10004;

constexpr std::uintptr_t kHandleStep = 4;

// The windows in the order of their handles: a handle's slot is found by its number
// alone. The slots of windows gone stay empty; those before the oldest window still open
// are dropped once they are half of the table, so it holds about twice the span of the
// windows open at most.
std::uintptr_t nextHandle = kFirstHandle;
std::uintptr_t firstHeld = kFirstHandle;  // the handle of windows.front()
std::vector<std::unique_ptr<Window>> windows;

std::unique_ptr<Window> *Slot(HWND handle) {
  auto key = reinterpret_cast<std::uintptr_t>(handle);
  if (key < firstHeld || (key - firstHeld) % kHandleStep != 0) return nullptr;
  std::uintptr_t at = (key - firstHeld) / kHandleStep;
  return at < windows.size() ? &windows[at] : nullptr;
}

}  // namespace

Window &AddWindow(std::unique_ptr<Window> window) {
  std::uintptr_t key = nextHandle;
  nextHandle += kHandleStep;
  if (windows.empty()) firstHeld = key;
  window->handle = reinterpret_cast<HWND>(key);
  Window &added = *window;
  windows.push_back(std::move(window));
  return added;
}

Window *Find(HWND handle) {
  std::unique_ptr<Window> *slot = Slot(handle);
  return slot != nullptr ? slot->get() : nullptr;
}

Window *FindOrFail(HWND handle) {
  Window *window = Find(handle);
  if (window == nullptr) return platform::FailWith(ERROR_INVALID_WINDOW_HANDLE, window);
  return window;
}

void Remove(HWND handle) {
  std::unique_ptr<Window> *slot = Slot(handle);
  if (slot == nullptr || !*slot) return;
  const std::optional<CaptionLock> &lock = (*slot)->captionLock;
  if (lock && lock->FrontRequests() >= 0) CurrentDisplayDriver().forgetDescriptor(lock->FrontRequests());
  slot->reset();
  std::size_t gone = 0;
  while (gone < windows.size() && !windows[gone]) ++gone;
  if (gone == windows.size()) {
    windows.clear();
  } else if (2 * gone >= windows.size()) {
    windows.erase(windows.begin(), windows.begin() + static_cast<std::ptrdiff_t>(gone));
    firstHeld += gone * kHandleStep;
  }
}

std::vector<HWND> TopLevelWindows() {
  std::vector<HWND> found;
  for (const std::unique_ptr<Window> &window : windows) {
    if (window && window->parent == nullptr) found.push_back(window->handle);
  }
  return found;
}

RECT ScreenRect(const Window &window) {
  RECT rect = window.rect;
  for (Window *parent = Find(window.parent); parent != nullptr; parent = Find(parent->parent)) {
    rect.left += parent->rect.left;
    rect.right += parent->rect.left;
    rect.top += parent->rect.top;
    rect.bottom += parent->rect.top;
  }
  return rect;
}

void ChangeText(Window &window, std::u16string_view text) {
  window.text.assign(text);  // into the room of the text it had
  HoldCaption(window);
  CurrentDisplayDriver().setWindowText(window.handle, window.text);
}

namespace {

// A request to bring a window to the front came on its caption's request pipe.
void FrontRequested(int descriptor) {
  std::vector<std::string> tokens = ReadFrontRequests(descriptor);
  for (HWND handle : TopLevelWindows()) {
    Window *window = Find(handle);
    if (!window->captionLock || window->captionLock->FrontRequests() != descriptor) continue;
    for (const std::string &token : tokens) CurrentDisplayDriver().bringToFront(handle, token);
  }
}

}  // namespace

void HoldCaption(Window &window) {
  if (window.parent != nullptr || !window.shownToUser) return;
  // Take the new caption's lock before the old one goes, so an unchanged caption is
  // never missing for a moment.
  std::optional<CaptionLock> lock = CaptionLock::Take(window.text);
  if (window.captionLock && window.captionLock->FrontRequests() >= 0) {
    CurrentDisplayDriver().forgetDescriptor(window.captionLock->FrontRequests());
  }
  window.captionLock = std::move(lock);
  if (window.captionLock && window.captionLock->FrontRequests() >= 0) {
    CurrentDisplayDriver().watchDescriptor(window.captionLock->FrontRequests(), Readiness::kReadable, FrontRequested);
  }
}

HWND OwningDialog(HWND handle) {
  for (Window *window = Find(handle); window != nullptr; window = Find(window->parent)) {
    if (window->kind == WindowKind::kDialog) return window->handle;
  }
  return nullptr;
}

LRESULT Deliver(HWND handle, UINT message, WPARAM first, LPARAM second) {
  Window *window = FindOrFail(handle);
  if (window == nullptr) return 0;
  if (std::optional<LRESULT> answered = TextMessage(*window, message, first, second)) return *answered;
  if (window->kind == WindowKind::kDialog) {
    if (window->procedure != nullptr) return window->procedure(handle, message, first, second);
    return DefWindowProcW(handle, message, first, second);
  }
  return ControlProcedure(*window, message, first, second);
}

std::optional<LRESULT> TextMessage(Window &window, UINT message, WPARAM first, LPARAM second) {
  switch (message) {
    case WM_SETTEXT: {
      const auto *text = reinterpret_cast<const WCHAR *>(second);
      ChangeText(window, text != nullptr ? std::u16string_view(text) : std::u16string_view());
      return TRUE;
    }
    case WM_GETTEXT: {
      auto *buffer = reinterpret_cast<WCHAR *>(second);
      if (buffer == nullptr || first == 0) return 0;
      std::size_t copied = std::min<std::size_t>(window.text.size(), first - 1);
      window.text.copy(buffer, copied);
      buffer[copied] = 0;
      return static_cast<LRESULT>(copied);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(window.text.size());
    default:
      return std::nullopt;
  }
}

}  // namespace platform::window
