// FindWindowW: the top-level windows of this process, then those that the user's other
// programs on this layer show on a display, seen through their caption locks.
#include <cstdint>
#include <string_view>

#include "platform/window/window_table.h"

namespace {

// The class of every dialog.
constexpr std::u16string_view kDialogClass = u"#32770";

// Stands for a window of another program: it is found, but no operation of this process
// works on it.
HWND const kOtherProgramsWindow = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x10000));

}  // namespace

HWND FindWindowW(LPCWSTR className, LPCWSTR caption) {
  if (className != nullptr && className != kDialogClass) return nullptr;
  for (HWND handle : platform::window::TopLevelWindows()) {
    platform::window::Window *window = platform::window::Find(handle);
    if (caption == nullptr || window->text == caption) return handle;
  }
  if (caption != nullptr && platform::window::CaptionIsHeld(caption)) return kOtherProgramsWindow;
  return nullptr;
}
