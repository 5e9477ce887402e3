#include "platform/window/window_table.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/window/window_reading.h"

namespace platform::window {

namespace {

std::uintptr_t Key(HWND handle) {
  return reinterpret_cast<std::uintptr_t>(handle);
}

}  // namespace

Window &AddWindow(std::unique_ptr<Window> window) {
  Window &added = *window;
  added.handle = reinterpret_cast<HWND>(table::windows.Add(std::move(window)));
  return added;
}

void Remove(HWND handle) {
  std::unique_ptr<Window> *slot = table::windows.Find(Key(handle));
  if (slot == nullptr) return;
  const std::optional<CaptionLock> &lock = (*slot)->captionLock;
  if (lock && lock->FrontRequests() >= 0) CurrentDisplayDriver().forgetDescriptor(lock->FrontRequests());
  table::windows.Remove(Key(handle));
}

std::vector<HWND> TopLevelWindows() {
  std::vector<HWND> found;
  table::windows.ForEach([&found](const std::unique_ptr<Window> &window) {
    if (window->parent == nullptr) found.push_back(window->handle);
  });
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

void TellListChanged(Window &box) {
  const DisplayDriver &display = CurrentDisplayDriver();
  if (display.listChanged != nullptr) display.listChanged(box.handle, box.entries.Shown(), box.selection);
}

void ChangeText(Window &window, std::u16string_view text) {
  // Into the room of the text it had.
  window.text.clear();
  window.text.append(text);
  window.textSetAt = ++table::textSettings;
  if (window.parent == nullptr) HoldCaption(window);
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
  // The text messages every window answers alike; the rest go to the window's own.
  if (message == WM_SETTEXT || message == WM_GETTEXT || message == WM_GETTEXTLENGTH) {
    return TextMessage(*window, message, first, second).value_or(0);
  }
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
