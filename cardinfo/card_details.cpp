#include "cardinfo/card_details.h"

#include "cardinfo/app_values.h"
#include "cardinfo/display_texts.h"
#include "cardinfo/storage_id_decoder.h"
#include "cardinfo/volume_serial_search.h"
#include "platform/base/text_format.h"
#include "platform/storage_api.h"
#include "platform/window_api.h"
#include "resources/resource_ids.h"

void SetFieldText(HWND dialog, int id, LPCWSTR text) {
  SetWindowTextW(GetDlgItem(dialog, id), text);
}

namespace {

int LoadAppString(UINT number, WCHAR *buffer, int capacity) {
  return LoadStringW(AppInstance, number, buffer, capacity);
}

}  // namespace

// The card name and the paths built from it may be as long as the platform's path limit
// allows. A name or path that does not fit ends the display before any field is written,
// so no other card is ever asked under a shortened name. The name starts empty: a list
// that cannot be asked names no card, and the display ends as for a card that cannot be
// opened.
int ShowCardDetails(int position, HWND dialog) {
  BYTE index = static_cast<BYTE>(position);
  HWND list = GetDlgItem(dialog, IDC_CARD_LIST);

  WCHAR cardName[MAX_PATH] = {};
  LRESULT length = SendMessageW(list, CB_GETLBTEXTLEN, index, 0);
  if (length < 0 || length >= static_cast<LRESULT>(MAX_PATH)) return 0;
  if (SendMessageW(list, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(cardName)) != length) return 0;

  WCHAR path[MAX_PATH];
  if (FormatText(path, MAX_PATH, u"\\%s\\Vol:", cardName) < 0) return 0;
  HANDLE volume = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (volume == INVALID_HANDLE_VALUE) return 0;

  // A failed free-space query leaves both capacity fields empty; the rest is still shown.
  WCHAR text[kDisplayTextSize] = {};
  ULARGE_INTEGER available{};
  ULARGE_INTEGER total{};
  if (GetDiskFreeSpaceExW(path, &available, &total, nullptr) != 0) {
    FormatCapacity(static_cast<double>(total.QuadPart), text);
    SetFieldText(dialog, IDC_CAPACITY, text);
    FormatCapacity(static_cast<double>(available.QuadPart), text);
    SetFieldText(dialog, IDC_FREE, text);
  } else {
    SetFieldText(dialog, IDC_CAPACITY, u"");
    SetFieldText(dialog, IDC_FREE, u"");
  }

  FormatText(path, MAX_PATH, u"\\%s", cardName);
  DWORD serial = 0;
  text[0] = 0;
  if (FindVolumeSerial(path, &serial) == 1) FormatVolumeSerial(serial, text);
  SetFieldText(dialog, IDC_VOLUME_SERIAL, text);

  // The driver first reports the record's size in the header, then delivers the record.
  // A size that cannot even hold the header (an unfilled header included) ends the display.
  STORAGE_IDENTIFICATION header{};
  DWORD returned = 0;
  BOOL result =
      DeviceIoControl(volume, IOCTL_DISK_GET_STORAGEID, nullptr, 0, &header, sizeof header, &returned, nullptr);
  if (result == 1 || GetLastError() != ERROR_INSUFFICIENT_BUFFER || header.dwSize < sizeof header) {
    CloseHandle(volume);
    return 0;
  }

  DWORD size = header.dwSize;
  HLOCAL block = LocalAlloc(LPTR, size);
  if (block == nullptr) {
    CloseHandle(volume);
    return 0;
  }
  returned = 0;
  result = DeviceIoControl(volume, IOCTL_DISK_GET_STORAGEID, nullptr, 0, block, size, &returned, nullptr);
  CloseHandle(volume);
  if (result == 0 || returned != size) {
    LocalFree(block);
    return 0;
  }

  WCHAR manufacturer[kIdTextSize];
  WCHAR cardId[kIdTextSize];
  DecodeStorageId(static_cast<const BYTE *>(block), returned, LoadAppString, manufacturer, cardId);
  SetFieldText(dialog, IDC_MANUFACTURER, manufacturer);
  SetFieldText(dialog, IDC_CARD_ID, cardId);
  LocalFree(block);
  return 1;
}
