// Window, dialog, resource and message operations of the platform.
//
// Windows are HWNDs of the window core; a dialog is made from a template resource and
// driven by its dialog procedure; messages pass through one queue per process. What
// reaches a screen is the display driver's business (platform/window/display_driver.h).
//
// Threads: the window core runs on one thread, the one that runs the message loop, as
// the program's dialog does. It takes no locks: its window table, its message queue and
// the registered resources are touched only from that thread, and a display driver
// reports input on it too.
#pragma once

#include "platform/base/last_error.h"
#include "platform/base/win_types.h"

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

struct POINT {
  LONG x;
  LONG y;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

using DLGPROC = INT_PTR(CALLBACK *)(HWND, UINT, WPARAM, LPARAM);

struct DLGTEMPLATE;  // a dialog template as LoadResource serves it
using LPCDLGTEMPLATEW = const DLGTEMPLATE *;

// Resource numbers and types
inline LPCWSTR MAKEINTRESOURCEW(UINT_PTR number) {
  return reinterpret_cast<LPCWSTR>(number);
}
inline LPCWSTR const RT_ICON = MAKEINTRESOURCEW(3);
inline LPCWSTR const RT_DIALOG = MAKEINTRESOURCEW(5);
inline LPCWSTR const RT_STRING = MAKEINTRESOURCEW(6);
inline LPCWSTR const RT_GROUP_ICON = MAKEINTRESOURCEW(14);

// Messages
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
// Media came or went; sent to every top-level window with DBT_DEVNODES_CHANGED as the
// first parameter (what came or went is not told).
constexpr UINT WM_DEVICECHANGE = 0x0219;
constexpr WPARAM DBT_DEVNODES_CHANGED = 0x0007;

// Combo box messages and notifications
constexpr UINT CB_ADDSTRING = 0x0143;
constexpr UINT CB_DELETESTRING = 0x0144;
constexpr UINT CB_GETCOUNT = 0x0146;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_GETLBTEXT = 0x0148;
constexpr UINT CB_GETLBTEXTLEN = 0x0149;
constexpr UINT CB_RESETCONTENT = 0x014B;
constexpr UINT CB_SETCURSEL = 0x014E;
constexpr LRESULT CB_ERR = -1;
constexpr WORD CBN_SELCHANGE = 1;

// Keys and dialog commands
constexpr WPARAM VK_RETURN = 0x0D;
constexpr WPARAM VK_ESCAPE = 0x1B;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// Window styles
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD DS_MODALFRAME = 0x80;
constexpr DWORD DS_SETFONT = 0x40;
constexpr DWORD SS_LEFT = 0x0;
constexpr DWORD SS_CENTER = 0x1;
constexpr DWORD SS_RIGHT = 0x2;
constexpr DWORD SS_ICON = 0x3;
constexpr DWORD CBS_DROPDOWNLIST = 0x3;
constexpr DWORD CBS_SORT = 0x100;

// Geometry and showing
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
inline HWND const HWND_TOP = nullptr;

// Module and resources
HMODULE GetModuleHandleW(LPCWSTR name);
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
int LoadStringW(HINSTANCE instance, UINT number, LPWSTR buffer, int capacity);

// Dialogs and windows
HWND CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND owner, DLGPROC procedure,
                                LPARAM parameter);
BOOL ShowWindow(HWND window, int showState);
BOOL DestroyWindow(HWND window);
HWND GetDlgItem(HWND dialog, int id);
BOOL SetWindowTextW(HWND window, LPCWSTR text);
int GetWindowTextW(HWND window, LPWSTR buffer, int capacity);
LRESULT SendMessageW(HWND window, UINT message, WPARAM first, LPARAM second);
BOOL GetWindowRect(HWND window, RECT *rectangle);
BOOL SetWindowPos(HWND window, HWND after, int x, int y, int width, int height, UINT flags);
int GetSystemMetrics(int index);
HWND FindWindowW(LPCWSTR className, LPCWSTR caption);
// Brings a top-level window to the front (shown if minimised, raised, focused where the
// desktop allows it), also one of another program that FindWindowW found.
BOOL SetForegroundWindow(HWND window);
BOOL IsWindow(HWND window);

// Language of the device
LANGID GetSystemDefaultLangID();

// Messages
BOOL GetMessageW(MSG *message, HWND window, UINT first, UINT last);
BOOL PostMessageW(HWND window, UINT message, WPARAM first, LPARAM second);
void PostQuitMessage(int exitCode);
BOOL IsDialogMessageW(HWND dialog, MSG *message);
LRESULT DispatchMessageW(const MSG *message);
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM first, LPARAM second);
