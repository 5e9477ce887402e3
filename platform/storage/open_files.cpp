// CreateFileW and CloseHandle: opening a card's volume ("\Name\Vol:") or an existing
// file or folder on a card. Nothing on a card is ever created or changed: an entry is
// looked at without following a link and without reading its data (held as a path only
// where it is held open at all).
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "platform/storage/card_explanation.h"
#include "platform/storage/handle_table.h"
#include "platform/storage/name_space.h"
#include "platform/storage_api.h"

namespace {

using namespace platform::storage;

HANDLE Fail(DWORD error) {
  return platform::FailWith(error, INVALID_HANDLE_VALUE);
}

HANDLE OpenVolumeOf(const StoragePath &path) {
  DWORD error = ERROR_SUCCESS;
  std::optional<CardRoot> root = OpenCardRoot(path.card, true, error);
  if (!root) return Fail(error);
  return AddHandle(OpenVolume{root->Entry(), std::move(root->fd)});
}

HANDLE OpenEntry(const StoragePath &path) {
  DWORD error = ERROR_SUCCESS;
  std::optional<CardRoot> root = OpenCardRoot(path.card, false, error);
  if (!root) return Fail(error);
  OpenFile file{UniqueFd(), root->Entry(), root->device, std::nullopt};
  if (path.parts.empty()) {
    // The root folder itself, as a path like any other entry (the root's own descriptor
    // may be open for reading).
    file.fd = UniqueFd(::openat(root->fd->get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!file.fd) return Fail(ErrorOfErrno(errno, ERROR_PATH_NOT_FOUND));
  } else {
    // An entry of the root is looked at from the root; one below it from the open listing
    // of the file's folder where there is one (a walk's), else from the folder reached by
    // the rules.
    std::span<const std::string_view> folders(path.parts.data(), path.parts.size() - 1);
    std::shared_ptr<FolderListing> listing;
    UniqueFd parent;
    if (!folders.empty()) listing = FindListing(root->fd.get(), folders);
    if (!folders.empty() && !listing) {
      parent = WalkFolders(*root, WalkStart{root->fd->get(), folders, false}, error);
      if (!parent) return Fail(error);
    }
    const int folder = folders.empty() ? root->fd->get() : listing ? listing->Folder() : parent.get();
    const char *name = path.parts.back().data();  // a NUL follows it
    // The handle reports the status taken now, so the entry's status is all it needs;
    // only an explanation, which names the file's path, holds the entry itself open.
    struct stat &status = file.opened.emplace();
    if (platform::Explaining()) {
      file.fd = UniqueFd(::openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
      if (!file.fd) return Fail(ErrorOfErrno(errno, ERROR_FILE_NOT_FOUND));
      if (::fstat(file.fd.get(), &status) != 0) return Fail(ErrorOfErrno(errno, ERROR_FILE_NOT_FOUND));
    } else if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      return Fail(ErrorOfErrno(errno, ERROR_FILE_NOT_FOUND));
    }
    // A link is never followed, and a handle to the link itself would name nothing the
    // caller can use.
    if (S_ISLNK(status.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  }
  return AddHandle(std::move(file));
}

}  // namespace

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD /*share*/, void * /*security*/, DWORD creation, DWORD /*flags*/,
                   HANDLE /*templateFile*/) {
  if (name == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (creation != OPEN_EXISTING || (access & GENERIC_WRITE) != 0) return Fail(ERROR_ACCESS_DENIED);
  DWORD error = ERROR_SUCCESS;
  std::optional<StoragePath> path = ParseStoragePath(name, error);
  if (!path) return Fail(error);
  return path->IsVolume() ? OpenVolumeOf(*path) : OpenEntry(*path);
}

BOOL CloseHandle(HANDLE handle) {
  if (!RemoveHandle<OpenFile, OpenVolume>(handle)) {
    return platform::FailWith(ERROR_INVALID_HANDLE, FALSE);
  }
  return TRUE;
}
