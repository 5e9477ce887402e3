// GetFileInformationByHandle: the status of an open file (an entry as it was opened), with
// the serial number of the card's volume. A file that does not lie on the card's own file
// system, or a volume whose serial cannot be read, gets no information.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/base/path_resolver.h"
#include "platform/storage/card_explanation.h"
#include "platform/storage/entry_attributes.h"
#include "platform/storage/handle_table.h"
#include "platform/storage/name_space.h"
#include "platform/storage_api.h"

BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION *information) {
  using namespace platform::storage;
  auto held = LookUpHandle<OpenFile>(file);
  if (!held) {
    return platform::FailWith(ERROR_INVALID_HANDLE, FALSE);
  }
  if (information == nullptr) {
    return platform::FailWith(ERROR_INVALID_PARAMETER, FALSE);
  }
  // The status taken when the entry was opened, else the open entry's own.
  struct stat asked;
  if (!held->opened && ::fstat(held->fd.get(), &asked) != 0) {
    return platform::FailWith(ErrorOfErrno(errno, ERROR_FILE_NOT_FOUND), FALSE);
  }
  const struct stat &status = held->opened ? *held->opened : asked;
  if (status.st_dev != held->cardDevice) {
    platform::Explain([&](platform::Explanation &record) { ++record.cards[held->card->name].search.otherVolume; });
    return platform::FailWith(ERROR_ACCESS_DENIED, FALSE);
  }
  std::optional<DWORD> serial = platform::CurrentCardSource().VolumeSerial(*held->card);
  platform::Explain([&](platform::Explanation &record) {
    platform::SerialSearchExplanation &search = record.cards[held->card->name].search;
    if (serial) {
      search.file = platform::HostPathBelow(held->fd.get(), held->card->mountPoint);
    } else {
      ++search.withoutSerial;
    }
  });
  if (!serial) {
    return platform::FailWith(ERROR_NOT_READY, FALSE);
  }
  BY_HANDLE_FILE_INFORMATION filled{};
  filled.dwFileAttributes = AttributesOf(status, held->cardDevice);
  filled.ftCreationTime = FileTimeOf(status.st_ctim);
  filled.ftLastAccessTime = FileTimeOf(status.st_atim);
  filled.ftLastWriteTime = FileTimeOf(status.st_mtim);
  filled.dwVolumeSerialNumber = *serial;
  if ((filled.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && status.st_size > 0) {
    auto size = static_cast<std::uint64_t>(status.st_size);
    filled.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    filled.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
  }
  filled.nNumberOfLinks = static_cast<DWORD>(status.st_nlink);
  auto index = static_cast<std::uint64_t>(status.st_ino);
  filled.nFileIndexHigh = static_cast<DWORD>(index >> 32);
  filled.nFileIndexLow = static_cast<DWORD>(index & 0xFFFFFFFFu);
  *information = filled;
  return TRUE;
}
