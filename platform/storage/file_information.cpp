// GetFileInformationByHandle: the status of an open file, with the serial number of the
// card's volume. A file that does not lie on the card's own file system, or a volume
// whose serial cannot be read, gets no information.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/storage/card_explanation.h"
#include "platform/storage/entry_facts.h"
#include "platform/storage/handle_table.h"
#include "platform/storage/name_space.h"
#include "platform/storage_api.h"

namespace {

// Where an open file lies on the host, for the explanation of a card's serial: below the
// card's mount point as the card source names it, when the file lies there.
std::string HostPathOf(int fd, const std::string &mountPoint) {
  char link[4096];
  std::string proc = "/proc/self/fd/" + std::to_string(fd);
  ssize_t length = ::readlink(proc.c_str(), link, sizeof link);
  if (length <= 0) return {};
  std::string path(link, static_cast<std::size_t>(length));
  char *resolved = ::realpath(mountPoint.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string top = resolved;
  std::free(resolved);
  if (top != "/" && path.size() > top.size() && path.compare(0, top.size(), top) == 0 && path[top.size()] == '/') {
    return mountPoint + path.substr(top.size());
  }
  return path;
}

}  // namespace

BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION *information) {
  using namespace platform::storage;
  auto held = LookUpHandle<OpenFile>(file);
  if (!held) {
    return platform::FailWith(ERROR_INVALID_HANDLE, FALSE);
  }
  if (information == nullptr) {
    return platform::FailWith(ERROR_INVALID_PARAMETER, FALSE);
  }
  struct stat status {};
  if (::fstat(held->fd.get(), &status) != 0) {
    return platform::FailWith(ErrorOfErrno(errno, ERROR_FILE_NOT_FOUND), FALSE);
  }
  if (status.st_dev != held->cardDevice) {
    platform::Explain([&](platform::Explanation &record) { ++record.cards[held->card.name].search.otherVolume; });
    return platform::FailWith(ERROR_ACCESS_DENIED, FALSE);
  }
  std::optional<DWORD> serial = platform::CurrentCardSource().VolumeSerial(held->card);
  platform::Explain([&](platform::Explanation &record) {
    platform::SerialSearchExplanation &search = record.cards[held->card.name].search;
    if (serial) {
      search.file = HostPathOf(held->fd.get(), held->card.mountPoint);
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
