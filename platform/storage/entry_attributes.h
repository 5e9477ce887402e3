// What a listing and the file information tell about an entry, from its status.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string_view>

#include "platform/base/win_types.h"

namespace platform::storage {

// Bit 0x10 only for a folder on the card's own file system (never for a link or a file
// system mounted inside the card); read-only when nobody may write; else normal.
inline DWORD AttributesOf(const struct stat &status, dev_t cardDevice) {
  DWORD attributes = 0;
  if (S_ISDIR(status.st_mode) && status.st_dev == cardDevice) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 && !S_ISLNK(status.st_mode)) {
    attributes |= FILE_ATTRIBUTE_READONLY;
  }
  return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

// A time of the system as a FILETIME: 100-nanosecond steps since 1601-01-01 UTC.
inline FILETIME FileTimeOf(const struct timespec &time) {
  constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
  std::int64_t seconds = static_cast<std::int64_t>(time.tv_sec) + kSecondsFrom1601To1970;
  std::uint64_t steps = 0;
  if (seconds >= 0) {
    steps = static_cast<std::uint64_t>(seconds) * 10000000u + static_cast<std::uint64_t>(time.tv_nsec / 100);
  }
  return FILETIME{static_cast<DWORD>(steps & 0xFFFFFFFFu), static_cast<DWORD>(steps >> 32)};
}

// Clears a find record and writes the name (shorter than MAX_PATH) into it, with its NUL:
// every field but cFileName 0, and the rest of cFileName too.
void ClearFindData(std::u16string_view name, WIN32_FIND_DATAW &data);

// Fills a listing entry of that name (as the name space reports it); false when the name
// does not fit cFileName.
bool FillFindData(std::u16string_view name, const struct stat &status, dev_t cardDevice, WIN32_FIND_DATAW &data);

}  // namespace platform::storage
