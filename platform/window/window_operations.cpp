// The operations on windows of every kind: text, geometry, showing, destruction.
#include <algorithm>

#include "platform/window/window_reading.h"
#include "platform/window/window_table.h"

using platform::CurrentDisplayDriver;
using platform::window::Find;
using platform::window::FindOrFail;
using platform::window::Window;

namespace {

// Position flags beyond the ones the program passes.
constexpr UINT kNoSize = 0x0001;
constexpr UINT kNoMove = 0x0002;
constexpr UINT kHideWindow = 0x0080;

void SetVisible(Window &window, bool visible) {
  window.visible = visible;
  window.style = visible ? (window.style | WS_VISIBLE) : (window.style & ~WS_VISIBLE);
  CurrentDisplayDriver().showWindow(window.handle, visible);
}

}  // namespace

HWND GetDlgItem(HWND dialog, int id) {
  Window *window = FindOrFail(dialog);
  if (window == nullptr) return nullptr;
  // Every child listed is a window: a child leaves its parent's list as it is destroyed.
  const std::vector<int> &ids = window->childIds;
  Window::FoundItem &found = window->foundItems[static_cast<unsigned>(id) % window->foundItems.size()];
  if (found.id == id && found.at < ids.size() && ids[found.at] == id) return window->children[found.at];
  auto at = std::find(ids.begin(), ids.end(), id);
  if (at == ids.end()) return nullptr;
  found = {id, static_cast<std::size_t>(at - ids.begin())};
  return window->children[found.at];
}

BOOL SetWindowTextW(HWND window, LPCWSTR text) {
  Window *found = FindOrFail(window);
  if (found == nullptr) return FALSE;
  platform::window::ChangeText(*found, text != nullptr ? std::u16string_view(text) : std::u16string_view());
  return TRUE;
}

int GetWindowTextW(HWND window, LPWSTR buffer, int capacity) {
  if (buffer == nullptr || capacity <= 0) return 0;
  buffer[0] = 0;
  Window *found = FindOrFail(window);
  if (found == nullptr) return 0;
  return static_cast<int>(
      platform::window::TextMessage(*found, WM_GETTEXT, static_cast<WPARAM>(capacity), reinterpret_cast<LPARAM>(buffer))
          .value_or(0));
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM first, LPARAM second) {
  return platform::window::Deliver(window, message, first, second);
}

BOOL GetWindowRect(HWND window, RECT *rectangle) {
  Window *found = FindOrFail(window);
  if (found == nullptr || rectangle == nullptr) return FALSE;
  *rectangle = platform::window::ScreenRect(*found);
  return TRUE;
}

BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags) {
  Window *found = FindOrFail(window);
  if (found == nullptr) return FALSE;
  RECT rect = found->rect;
  if ((flags & kNoMove) == 0) {
    rect.right = x + (rect.right - rect.left);
    rect.bottom = y + (rect.bottom - rect.top);
    rect.left = x;
    rect.top = y;
  }
  if ((flags & kNoSize) == 0) {
    rect.right = rect.left + std::max(width, 0);
    rect.bottom = rect.top + std::max(height, 0);
  }
  found->rect = rect;
  CurrentDisplayDriver().moveWindow(window, rect);
  if ((flags & SWP_SHOWWINDOW) != 0) SetVisible(*found, true);
  if ((flags & kHideWindow) != 0) SetVisible(*found, false);
  return TRUE;
}

int GetSystemMetrics(int index) {
  if (index != SM_CXSCREEN && index != SM_CYSCREEN) return 0;
  std::optional<platform::ScreenSize> size = CurrentDisplayDriver().screenSize();
  if (!size) return 0;
  return index == SM_CXSCREEN ? size->width : size->height;
}

BOOL ShowWindow(HWND window, int showState) {
  Window *found = FindOrFail(window);
  if (found == nullptr) return FALSE;
  bool wasVisible = found->visible;
  SetVisible(*found, showState != SW_HIDE);
  return wasVisible ? TRUE : FALSE;
}

BOOL DestroyWindow(HWND window) {
  Window *found = FindOrFail(window);
  if (found == nullptr) return FALSE;
  if (found->destroying) return TRUE;  // asked again while it goes
  found->destroying = true;
  // The window hears of its destruction first, then its children go, then itself.
  platform::window::Deliver(window, WM_DESTROY, 0, 0);
  found = Find(window);
  std::vector<HWND> children = found->children;
  for (HWND child : children) DestroyWindow(child);
  CurrentDisplayDriver().destroyWindow(window);
  if (Window *parent = Find(found->parent)) {
    auto child = std::find(parent->children.begin(), parent->children.end(), window);
    if (child != parent->children.end()) {
      parent->childIds.erase(parent->childIds.begin() + (child - parent->children.begin()));
      parent->children.erase(child);
      parent->foundItems.fill({});
    }
  }
  platform::window::ForgetQueuedMessages(window);
  platform::window::Remove(window);
  return TRUE;
}

BOOL IsWindow(HWND window) {
  return Find(window) != nullptr ? TRUE : FALSE;
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM first, LPARAM second) {
  Window *found = FindOrFail(window);
  if (found == nullptr) return 0;
  if (message == WM_CLOSE) {
    DestroyWindow(window);
    return 0;
  }
  return platform::window::TextMessage(*found, message, first, second).value_or(0);
}

namespace platform::window {

std::optional<WindowTextState> TextState(HWND window) {
  const Window *found = FindOrFail(window);
  if (found == nullptr) return std::nullopt;
  return WindowTextState{found->text, found->textSetAt};
}

std::uint64_t TextSettings() {
  return table::textSettings;
}

std::optional<std::u16string_view> EntryText(HWND list, std::size_t position) {
  const Window *found = FindOrFail(list);
  if (found == nullptr || found->kind != WindowKind::kComboBox || position >= found->entries.Size()) {
    return std::nullopt;
  }
  return found->entries.At(position);
}

std::optional<EntryTexts> EntriesOf(HWND list) {
  const Window *found = FindOrFail(list);
  if (found == nullptr || found->kind != WindowKind::kComboBox) return std::nullopt;
  return found->entries.Texts();
}

}  // namespace platform::window
