// Folder listings: FindFirstFileW, FindNextFileW and FindClose (which also ends a card
// enumeration). A listing reports the entries of one folder on a card whose names match
// the pattern's last component, never "." or "..".
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/storage/entry_attributes.h"
#include "platform/storage/handle_table.h"
#include "platform/storage/name_space.h"
#include "platform/storage/wildcard.h"
#include "platform/storage_api.h"

namespace {

using platform::storage::FolderListing;

// The next matching entry; false at the end of the folder. An entry that vanished
// between reading the folder and asking its status is passed over.
bool ReadNext(FolderListing &listing, WIN32_FIND_DATAW &data) {
  DIR *folder = listing.folder.get();
  while (true) {
    errno = 0;
    dirent *entry = ::readdir(folder);
    if (entry == nullptr) return false;
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    if (!platform::storage::MatchesPattern(listing.pattern, platform::storage::NameToWide(name))) continue;
    struct stat status {};
    if (::fstatat(::dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (platform::storage::FillFindData(name, status, listing.cardDevice, data)) return true;
  }
}

}  // namespace

HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW *data) {
  using namespace platform::storage;
  std::optional<std::u16string_view> text = TextOf(pattern);
  if (!text || data == nullptr) {
    return platform::FailWith(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  }
  DWORD error = ERROR_SUCCESS;
  std::optional<StoragePath> path = ParseStoragePath(*text, error);
  if (path && path->parts.empty()) error = ERROR_FILE_NOT_FOUND;  // "\Card" alone: no pattern
  if (!path || path->parts.empty()) {
    return platform::FailWith(error, INVALID_HANDLE_VALUE);
  }
  std::optional<CardRoot> root = OpenCardRoot(path->card, false, error);
  if (!root) {
    return platform::FailWith(error, INVALID_HANDLE_VALUE);
  }
  std::span<const std::string> folders(path->parts.data(), path->parts.size() - 1);
  UniqueFd readable = OpenFolderForReading(*root, folders, error);
  if (!readable) {
    return platform::FailWith(error, INVALID_HANDLE_VALUE);
  }
  DIR *stream = ::fdopendir(readable.get());
  if (stream == nullptr) {
    return platform::FailWith(ErrorOfErrno(errno, ERROR_PATH_NOT_FOUND), INVALID_HANDLE_VALUE);
  }
  readable.Release();  // the stream owns it now
  FolderListing listing{DirStream(stream), root->device, NameToWide(path->parts.back())};
  if (!ReadNext(listing, *data)) {
    return platform::FailWith(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
  }
  return AddHandle(std::move(listing));
}

BOOL FindNextFileW(HANDLE listing, WIN32_FIND_DATAW *data) {
  return platform::storage::NextEntry<FolderListing>(listing, data, ReadNext);
}

BOOL FindClose(HANDLE listing) {
  using namespace platform::storage;
  if (!RemoveHandle<FolderListing, CardEnumeration>(listing)) {
    return platform::FailWith(ERROR_INVALID_HANDLE, FALSE);
  }
  return TRUE;
}
