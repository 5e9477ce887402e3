#include "cardinfo/volume_serial_search.h"

#include "platform/base/text_format.h"
#include "platform/storage_api.h"

// Each level of the walk keeps its own path buffer, entry and file information, so the
// memory used grows with the depth of the folders only. A path that would not fit the
// platform's limit is passed over whole, never shortened into the path of another entry.
int FindVolumeSerial(const WCHAR *folder, DWORD *serial) {
  WCHAR path[MAX_PATH];
  if (FormatText(path, MAX_PATH, u"%s\\*.*", folder) < 0) return 0;

  WIN32_FIND_DATAW entry{};
  HANDLE listing = FindFirstFileW(path, &entry);
  if (listing == INVALID_HANDLE_VALUE) return 0;

  do {
    if (FormatText(path, MAX_PATH, u"%s\\%s", folder, entry.cFileName) < 0) continue;

    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      if (FindVolumeSerial(path, serial) == 1) {
        FindClose(listing);
        return 1;
      }
      continue;
    }

    HANDLE file = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) continue;
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileInformationByHandle(file, &information) == 1) {
      *serial = information.dwVolumeSerialNumber;
      CloseHandle(file);
      FindClose(listing);
      return 1;
    }
    CloseHandle(file);
  } while (FindNextFileW(listing, &entry) != 0);

  FindClose(listing);
  return 0;
}
