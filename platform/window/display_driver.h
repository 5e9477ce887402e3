// What the window core asks of a display: a small table of hooks that a driver fills.
//
// The core keeps every rule of the windows (handles, messages, what a control does); a
// driver only draws and feeds input. Every hook a driver leaves null has a default: the
// display ignores the call (a display with no listChanged is given no combo box's
// entries), the base units are kDefaultBaseUnits, the screen measures 0 x 0 and no input
// ever comes; and a display that does not say it shows its windows to the user keeps them
// from the user's other programs.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/window_api.h"

struct IconImage;

namespace platform {

enum class WindowKind { kDialog, kStatic, kComboBox };

struct DialogFont {
  std::u16string_view name;
  int pointSize;
};

// What a driver needs to know to show a new window.
struct WindowView {
  WindowKind kind;
  HWND parent;  // null for a top-level window
  int id;
  DWORD style;
  std::u16string_view text;
  RECT rect;              // pixels: on the screen for a top-level window, in the parent for a child
  const IconImage *icon;  // an SS_ICON static's picture or a dialog's icon, else null
  DialogFont font;        // a dialog's font; its controls use it too
};

// Average character width and height of a dialog font, in pixels.
struct BaseUnits {
  int x;
  int y;
};

struct ScreenSize {
  int width;
  int height;
};

inline constexpr BaseUnits kDefaultBaseUnits{8, 16};

// What a watched descriptor waits for: data to read, or priority data (POLLPRI, which
// the kernel's mount table reports on a mount event).
enum class Readiness { kReadable, kPriority };

// The exit code of the quit message that ends a message loop when the display can give
// no more input.
inline constexpr int kNoMoreInputExitCode = -1;

// A control of a dialog as a reader takes it in, and the caption that labels it (null
// for none).
struct ControlReading {
  HWND control;
  HWND caption;
};

struct DisplayDriver {
  const char *name;
  // The driver's top-level windows stand before the user, so the user's other programs
  // find them by caption (FindWindowW). The windows of a display that shows nothing are
  // found only inside their own process.
  bool showsWindowsToUser = false;
  void (*createWindow)(HWND window, const WindowView &view) = nullptr;
  void (*showWindow)(HWND window, bool visible) = nullptr;
  void (*setWindowText)(HWND window, std::u16string_view text) = nullptr;
  void (*moveWindow)(HWND window, const RECT &rect) = nullptr;  // same coordinates as WindowView::rect
  void (*destroyWindow)(HWND window) = nullptr;
  // A dialog's controls are all made: every one in reading order (row by row from the
  // top, left to right), with its caption, for assistive technologies.
  void (*controlsMade)(HWND dialog, std::span<const ControlReading> reading) = nullptr;
  // A combo box's entries or selection changed; selection is -1 for none.
  void (*listChanged)(HWND window, std::span<const std::u16string> entries, int selection) = nullptr;
  std::optional<BaseUnits> (*measureBaseUnits)(const DialogFont &font) = nullptr;
  std::optional<ScreenSize> (*screenSize)() = nullptr;
  // Waits for input and posts what it brings (through the Report functions below or
  // PostMessageW). Returns false when no input can come any more.
  bool (*waitForInput)() = nullptr;
  // A descriptor of the window core becomes input too: until forgotten, the wait calls
  // ready(descriptor) whenever it is ready as asked. The display that ignores it has no
  // wait to put it in.
  void (*watchDescriptor)(int descriptor, Readiness when, void (*ready)(int descriptor)) = nullptr;
  void (*forgetDescriptor)(int descriptor) = nullptr;
  // Brings a top-level window to the front: shown if minimised, raised, and focused
  // where the desktop allows it; the token is the desktop's activation token of the
  // request (may be empty).
  void (*bringToFront)(HWND window, std::string_view activationToken) = nullptr;
  // The activation token that the desktop gave this process at its start, for the
  // window it asks to come to the front; empty for none.
  std::string (*activationToken)() = nullptr;
};

// The display driver of the window core, which the program chooses at start-up. Until
// one is chosen (or after null), the headless driver is used. The driver must outlive
// its use.
void UseDisplayDriver(const DisplayDriver *driver);
// The driver last chosen; null for none.
const DisplayDriver *ChosenDisplayDriver();
// The hooks the window core calls: the chosen driver's, with a default for every hook it
// left null but listChanged, which stays null for a driver that takes no lists.
const DisplayDriver &CurrentDisplayDriver();

// Input as a driver reports it.
//
// The user chose the entry at position in a combo box: the selection moves there and
// WM_COMMAND with (CBN_SELCHANGE << 16) | id is posted to the combo box's dialog.
void ReportUserSelection(HWND comboBox, int position);
// The user asked to close a top-level window (its close box): WM_CLOSE is posted to it.
void ReportCloseRequest(HWND window);
// A key was pressed in a window: WM_KEYDOWN with the key code is posted to it.
void ReportKeyDown(HWND window, WPARAM key);
// Another program destroyed what showed a top-level window (its X window, its surface):
// the window is destroyed as DestroyWindow does, so it hears WM_DESTROY and a program
// ends its loop as after its close box. Call it from outside the display's event
// delivery for that window, for its hook destroyWindow runs.
void ReportWindowDestroyed(HWND window);

}  // namespace platform
