// FindWindowW: the top-level windows of this process, then those that the user's other
// programs on this layer show on a display, seen through their caption locks; and
// SetForegroundWindow, which reaches the windows of both.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/window/window_table.h"

namespace {

// The class of every dialog.
constexpr std::u16string_view kDialogClass = u"#32770";

// Stands for a window of another program: it is found, and brought to the front, but no
// other operation of this process works on it.
HWND const kOtherProgramsWindow = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x10000));

// The caption of the other program's window last found, which kOtherProgramsWindow names.
std::u16string &OtherProgramsCaption() {
  static std::u16string caption;
  return caption;
}

}  // namespace

// On a display that shows windows to the user, a caption nobody holds is reserved for
// this process by the same look (see ReserveCaption): of two programs that start at the
// same instant, one finds the other.
HWND FindWindowW(LPCWSTR className, LPCWSTR caption) {
  if (className != nullptr && className != kDialogClass) return nullptr;
  for (HWND handle : platform::window::TopLevelWindows()) {
    platform::window::Window *window = platform::window::Find(handle);
    if (caption == nullptr || window->text == caption) return handle;
  }
  if (caption == nullptr) return nullptr;
  bool held = platform::CurrentDisplayDriver().showsWindowsToUser
                  ? platform::window::ReserveCaption(caption) == platform::window::CaptionClaim::kHeldElsewhere
                  : platform::window::CaptionIsHeld(caption);
  if (!held) return nullptr;
  OtherProgramsCaption() = caption;
  return kOtherProgramsWindow;
}

BOOL SetForegroundWindow(HWND window) {
  const platform::DisplayDriver &driver = platform::CurrentDisplayDriver();
  if (window == kOtherProgramsWindow) {
    return platform::window::AskToFront(OtherProgramsCaption(), driver.activationToken()) ? TRUE : FALSE;
  }
  platform::window::Window *found = platform::window::FindOrFail(window);
  if (found == nullptr || found->parent != nullptr) return FALSE;
  driver.bringToFront(window, {});
  return TRUE;
}
