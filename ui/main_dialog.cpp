#include "ui/main_dialog.h"

#include "cardinfo/app_values.h"
#include "cardinfo/card_details.h"
#include "cardinfo/card_list.h"
#include "resources/resource_ids.h"
#include "ui/about_line.h"

namespace {

constexpr WPARAM kCardListSelectionChange = (static_cast<WPARAM>(CBN_SELCHANGE) << 16) | IDC_CARD_LIST;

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

// Rebuilds the card list and shows the card at the position just picked, or at the last
// position when the list has become shorter.
void FollowSelectionChange(HWND dialog) {
  HWND list = GetDlgItem(dialog, IDC_CARD_LIST);
  BYTE position = static_cast<BYTE>(SendMessageW(list, CB_GETCURSEL, 0, 0));
  BYTE count = static_cast<BYTE>(FillCardList(dialog));
  if (!(count >= position + 1)) position = count > 0 ? static_cast<BYTE>(count - 1) : 0;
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
      return 1;
    case WM_DESTROY:
      PostQuitMessage(0);
      return DefWindowProcW(dialog, message, first, second);
    default:
      return DefWindowProcW(dialog, message, first, second);
  }
}
