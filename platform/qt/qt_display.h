// The Qt 6 Widgets display driver: real windows for the window core.
//
// Include this only in code that links memvista_display_qt. It needs no Qt header.
// The display opened last is closed by CloseQtDisplay, which a program calls before it ends.
#pragma once

#include <string>

#include "platform/window_api.h"

class QWidget;

namespace platform {

// Opens the Qt display and makes it the display driver. The platform is the one Qt
// would pick (QT_QPA_PLATFORM, else Wayland or X11 from WAYLAND_DISPLAY or DISPLAY);
// when none can be opened, returns false and puts a one-line reason (no newline) into
// reason, and the display driver stays as it was. Qt is never left to abort the process.
bool OpenQtDisplay(std::string &reason);

// Destroys the Qt windows that are left and closes the display; the headless driver
// takes over again. Safe to call when the display is not open.
void CloseQtDisplay();

// Saves what a top-level window shows, its controls included, as a PNG file. Returns
// false when the window is not one of the Qt display's or the file cannot be written.
bool SaveWindowImage(HWND window, const std::string &pngPath);

// The Qt widget that shows a window, or null: for tests and tools that look at it.
QWidget *QtWidgetOf(HWND window);

}  // namespace platform
