#include "cardinfo/card_list.h"

#include "cardinfo/app_values.h"
#include "cardinfo/card_details.h"
#include "platform/storage_api.h"
#include "platform/window_api.h"
#include "resources/resource_ids.h"

namespace {

constexpr int kListTextSize = 10;

}  // namespace

int FillCardList(HWND dialog) {
  HWND list = GetDlgItem(dialog, IDC_CARD_LIST);
  SendMessageW(list, CB_RESETCONTENT, 0, 0);

  // The count wraps like the byte it is kept in.
  BYTE count = 0;
  WIN32_FIND_DATAW card{};
  HANDLE enumeration = FindFirstFlashCard(&card);
  if (enumeration != INVALID_HANDLE_VALUE) {
    do {
      if ((card.dwFileAttributes & FILE_ATTRIBUTE_SYSTEM) == 0) {
        SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(card.cFileName));
        ++count;
      }
    } while (FindNextFlashCard(enumeration, &card) != 0);
    FindClose(enumeration);
  }

  WCHAR text[kListTextSize] = {};
  if (count == 0) {
    LoadStringW(AppInstance, static_cast<UINT>(IDS_NONE_EN + UseGerman), text, kListTextSize);
    SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    text[0] = 0;
  }

  SetFieldText(dialog, IDC_CAPACITY, text);
  SetFieldText(dialog, IDC_FREE, text);
  SetFieldText(dialog, IDC_VOLUME_SERIAL, text);
  SetFieldText(dialog, IDC_MANUFACTURER, text);
  SetFieldText(dialog, IDC_CARD_ID, text);
  return count;
}
