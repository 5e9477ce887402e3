#include "ui/main_dialog.h"

#include <string_view>

#include "cardinfo/app_values.h"
#include "cardinfo/card_details.h"
#include "cardinfo/card_list.h"
#include "resources/resource_ids.h"
#include "ui/about_line.h"

namespace {

constexpr WPARAM kCardListSelectionChange = (static_cast<WPARAM>(CBN_SELCHANGE) << 16) | IDC_CARD_LIST;
// The highest position the details can be shown for: they are asked by an 8-bit position.
constexpr LRESULT kLastShowablePosition = 255;

// Centres the dialog horizontally on the screen, keeps its top and size, and shows it.
void CentreHorizontally(HWND dialog) {
  RECT frame{};
  GetWindowRect(dialog, &frame);
  int width = frame.right - frame.left;
  int height = frame.bottom - frame.top;
  int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  SetWindowPos(dialog, HWND_TOP, (screenWidth - width) / 2, frame.top, width, height, SWP_SHOWWINDOW);
}

void PrepareDialog(HWND dialog) {
  CentreHorizontally(dialog);
  SetWindowTextW(dialog, AppTitle);
  WCHAR about[kAboutLineSize];
  BuildAboutLine(about);
  SetWindowTextW(GetDlgItem(dialog, IDC_ABOUT), about);
  FillCardList(dialog);
  ShowCardDetails(0, dialog);
  SendMessageW(GetDlgItem(dialog, IDC_CARD_LIST), CB_SETCURSEL, 0, 0);
}

// The text of the list's entry at position, in a buffer of MAX_PATH characters; empty
// when there is no such entry or its text does not fit.
void ReadEntryText(HWND list, LRESULT position, WCHAR *text) {
  text[0] = 0;
  LRESULT length = SendMessageW(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(position), 0);
  if (length < 0 || length >= static_cast<LRESULT>(MAX_PATH)) return;
  if (SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(position), reinterpret_cast<LPARAM>(text)) != length) {
    text[0] = 0;
  }
}

// The position of the entry whose text is exactly text (case counts: two cards may differ
// only in case), or -1.
LRESULT FindEntry(HWND list, const WCHAR *text) {
  LRESULT count = SendMessageW(list, CB_GETCOUNT, 0, 0);
  WCHAR entry[MAX_PATH];
  for (LRESULT position = 0; position < count; ++position) {
    ReadEntryText(list, position, entry);
    if (std::u16string_view(entry) == std::u16string_view(text)) return position;
  }
  return -1;
}

// Rebuilds the card list and shows the card just picked. When that card now stands at
// another position (cards came or went before it), its new position is selected; when it
// is still at its position or is gone, the position is kept if the list is still long
// enough, else the last entry is taken.
void FollowSelectionChange(HWND dialog) {
  HWND list = GetDlgItem(dialog, IDC_CARD_LIST);
  LRESULT picked = SendMessageW(list, CB_GETCURSEL, 0, 0);
  WCHAR pickedText[MAX_PATH];
  ReadEntryText(list, picked, pickedText);
  BYTE position = static_cast<BYTE>(picked);
  BYTE count = static_cast<BYTE>(FillCardList(dialog));
  LRESULT now = pickedText[0] != 0 ? FindEntry(list, pickedText) : -1;
  if (now >= 0 && now != picked && now <= kLastShowablePosition) {
    position = static_cast<BYTE>(now);
  } else if (!(count >= position + 1)) {
    position = count > 0 ? static_cast<BYTE>(count - 1) : 0;
  }
  SendMessageW(list, CB_SETCURSEL, position, 0);
  ShowCardDetails(position, dialog);
}

}  // namespace

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM first, LPARAM second) {
  switch (message) {
    case WM_INITDIALOG:
      PrepareDialog(dialog);
      return 1;
    case WM_COMMAND:
      if (first == kCardListSelectionChange) FollowSelectionChange(dialog);
      // Escape closes the window as its close box does.
      if (first == IDCANCEL) SendMessageW(dialog, WM_CLOSE, 0, 0);
      return 1;
    case WM_DEVICECHANGE:
      // Cards came or went: the list and the shown card are read again, as for a pick of
      // the card shown.
      FollowSelectionChange(dialog);
      return 1;
    case WM_DESTROY:
      PostQuitMessage(0);
      return DefWindowProcW(dialog, message, first, second);
    default:
      return DefWindowProcW(dialog, message, first, second);
  }
}
