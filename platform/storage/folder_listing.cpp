// Folder listings: FindFirstFileW, FindNextFileW and FindClose (which also ends a card
// enumeration). A listing reports the entries of one folder on a card whose names match
// the pattern's last component, never "." or "..".
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/storage/entry_attributes.h"
#include "platform/storage/handle_table.h"
#include "platform/storage/name_space.h"
#include "platform/storage/wildcard.h"
#include "platform/storage_api.h"

namespace {

using platform::UniqueFd;
using platform::storage::FolderListing;

// The next matching entry; false at the end of the folder. An entry that vanished
// between reading the folder and asking its status is passed over.
bool ReadNext(FolderListing &listing, WIN32_FIND_DATAW &data) {
  if (listing.lastFolder) {
    // The caller did not list the folder it was given last: it lists without descending.
    listing.lastFolder.Reset();
    listing.openFolders = false;
  }
  const int folder = listing.Folder();
  std::array<char16_t, MAX_PATH> room;
  while (true) {
    if (listing.next >= listing.filled) {
      long length = ::syscall(SYS_getdents64, folder, listing.buffer.get(), FolderListing::kBufferSize);
      if (length <= 0) return false;
      listing.filled = static_cast<std::size_t>(length);
      listing.next = 0;
    }
    const auto *entry = reinterpret_cast<const dirent64 *>(listing.buffer.get() + listing.next);
    listing.next += entry->d_reclen;
    // "." and "..", which come first in most folders, are passed over before the name is
    // measured.
    const char *const bytes = entry->d_name;
    if (bytes[0] == '.' && (bytes[1] == '\0' || (bytes[1] == '.' && bytes[2] == '\0'))) continue;
    std::string_view name(bytes);
    // Widened in place: an entry's name (at most 255 bytes) always fits.
    std::optional<std::size_t> length = platform::storage::NameToWideIn(name, room);
    if (!length) continue;
    std::u16string_view wide(room.data(), *length);
    if (!listing.everyName && !platform::storage::MatchesPattern(listing.pattern, wide)) continue;
    struct stat status;  // filled by the folder's opening or by fstatat
    UniqueFd opened;
    // A folder, by the folder's own record of the entry's type, is opened as its listing
    // would open it; any other entry (or one whose type the file system does not record)
    // is only looked at.
    if (listing.openFolders && entry->d_type == DT_DIR) {
      opened = platform::storage::OpenListedFolder(folder, entry->d_name, listing.cardDevice, status);
    }
    if (!opened && ::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (platform::storage::FillFindData(wide, status, listing.cardDevice, data)) {
      listing.lastName = name;
      listing.lastOnCard = S_ISDIR(status.st_mode) && status.st_dev == listing.cardDevice;
      listing.lastFolder = std::move(opened);
      return true;
    }
  }
}

}  // namespace

HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW *data) {
  using namespace platform::storage;
  if (pattern == nullptr || data == nullptr) {
    return platform::FailWith(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  }
  DWORD error = ERROR_SUCCESS;
  std::optional<StoragePath> path = ParseStoragePath(pattern, error);
  if (path && path->parts.empty()) error = ERROR_FILE_NOT_FOUND;  // "\Card" alone: no pattern
  if (!path || path->parts.empty()) {
    return platform::FailWith(error, INVALID_HANDLE_VALUE);
  }
  std::optional<CardRoot> root = OpenCardRoot(path->card, false, error);
  if (!root) {
    return platform::FailWith(error, INVALID_HANDLE_VALUE);
  }
  std::span<const std::string_view> folders(path->parts.data(), path->parts.size() - 1);
  std::shared_ptr<FolderListing> parent;
  FolderListing listing;
  if (folders.empty()) {
    // The root itself is read through the root's own descriptor, unless another listing
    // of it reads through that now.
    listing.rootLease = platform::RootFolder::Lend(root->fd);
    if (!listing.rootLease) listing.folder = OpenFolderForReading(*root, WalkStart{root->fd->get(), folders}, error);
  } else {
    WalkStart start = StartOfWalk(*root, folders, parent);
    // The folder its parent's listing opened when it reported it.
    if (parent) listing.folder = TakeReportedFolder(*parent, folders.back());
    if (!listing.folder) listing.folder = OpenFolderForReading(*root, start, error);
    // Below the parent's listing, the folder's place is one name on the parent's.
    listing.path = parent ? FolderPath::Of(parent->path, folders.last(1)) : FolderPath::Of(nullptr, folders);
  }
  if (!listing.rootLease && !listing.folder) {
    return platform::FailWith(error, INVALID_HANDLE_VALUE);
  }
  listing.root = std::move(root->fd);
  listing.cardDevice = root->device;
  const std::string_view names = path->parts.back();
  listing.everyName = names == "*" || names == "*.*";
  if (!listing.everyName) listing.pattern = NameToWide(names);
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
