// What a listing and the file information tell about an entry, from its status.
#pragma once

#include <sys/stat.h>

#include <string_view>

#include "platform/base/win_types.h"

namespace platform::storage {

// Bit 0x10 only for a folder on the card's own file system (never for a link or a file
// system mounted inside the card); read-only when nobody may write; else normal.
DWORD AttributesOf(const struct stat &status, dev_t cardDevice);

// A time of the system as a FILETIME: 100-nanosecond steps since 1601-01-01 UTC.
FILETIME FileTimeOf(const struct timespec &time);

// Clears a find record and writes the name (shorter than MAX_PATH) into it, with its NUL:
// every field but cFileName 0, and the rest of cFileName too.
void ClearFindData(std::u16string_view name, WIN32_FIND_DATAW &data);

// Fills a listing entry of that name (as the name space reports it); false when the name
// does not fit cFileName.
bool FillFindData(std::u16string_view name, const struct stat &status, dev_t cardDevice, WIN32_FIND_DATAW &data);

}  // namespace platform::storage
