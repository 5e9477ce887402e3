#include "platform/storage/entry_attributes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace platform::storage {

// Every byte of the record is one of its fields: clearing each clears the record.
static_assert(offsetof(WIN32_FIND_DATAW, cFileName) + sizeof(WIN32_FIND_DATAW::cFileName) == sizeof(WIN32_FIND_DATAW));

void ClearFindData(std::u16string_view name, WIN32_FIND_DATAW &data) {
  data.dwFileAttributes = 0;
  data.ftCreationTime = FILETIME{};
  data.ftLastAccessTime = FILETIME{};
  data.ftLastWriteTime = FILETIME{};
  data.nFileSizeHigh = 0;
  data.nFileSizeLow = 0;
  data.dwOID = 0;
  // The name is short: the rest of cFileName, most of it, is cleared at once.
  std::copy(name.begin(), name.end(), data.cFileName);
  std::memset(data.cFileName + name.size(), 0, sizeof data.cFileName - name.size() * sizeof(WCHAR));
}

bool FillFindData(std::u16string_view name, const struct stat &status, dev_t cardDevice, WIN32_FIND_DATAW &data) {
  if (name.size() >= MAX_PATH) return false;
  ClearFindData(name, data);
  data.dwFileAttributes = AttributesOf(status, cardDevice);
  data.ftCreationTime = FileTimeOf(status.st_ctim);
  data.ftLastAccessTime = FileTimeOf(status.st_atim);
  data.ftLastWriteTime = FileTimeOf(status.st_mtim);
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && status.st_size > 0) {
    auto size = static_cast<std::uint64_t>(status.st_size);
    data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
  }
  return true;
}

}  // namespace platform::storage
