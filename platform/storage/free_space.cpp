// Free space: GetDiskFreeSpaceExW on a card's volume, folder or volume path, and the
// statvfs figures that a card source reports by default.
#include <sys/statfs.h>
#include <sys/statvfs.h>

#include <cerrno>

#include "platform/base/resource_shortage.h"
#include "platform/storage/card_explanation.h"
#include "platform/storage/name_space.h"
#include "platform/storage_api.h"

namespace platform {

namespace {

FreeSpace FiguresOf(const struct statvfs &figures) {
  auto unit = static_cast<std::uint64_t>(figures.f_frsize);
  return FreeSpace{static_cast<std::uint64_t>(figures.f_bavail) * unit,
                   static_cast<std::uint64_t>(figures.f_blocks) * unit};
}

}  // namespace

std::optional<FreeSpace> StatvfsFreeSpace(const std::string &folder) {
  struct statvfs figures;  // filled by the call
  if (::statvfs(folder.c_str(), &figures) != 0) {
    NoteShortage(errno);
    return std::nullopt;
  }
  return FiguresOf(figures);
}

// fstatvfs's figures, from the fstatfs it makes them of: the fragment size, where the
// file system reports none, is its block size.
std::optional<FreeSpace> StatvfsFreeSpace(int folder) {
  struct statfs figures;  // filled by the call
  if (::fstatfs(folder, &figures) != 0) {
    NoteShortage(errno);
    return std::nullopt;
  }
  const auto unit = static_cast<std::uint64_t>(figures.f_frsize != 0 ? figures.f_frsize : figures.f_bsize);
  return FreeSpace{static_cast<std::uint64_t>(figures.f_bavail) * unit,
                   static_cast<std::uint64_t>(figures.f_blocks) * unit};
}

// Asked of the card's root as it is being read, where it is open; of its mount point
// otherwise. The figures asked of the root the card table holds are its answer while
// that root is held.
std::optional<FreeSpace> CardSource::FreeSpaceOf(const CardEntry &card, const RootFolder *root) {
  std::optional<FreeSpace> space = root != nullptr ? StatvfsFreeSpace(root->get()) : StatvfsFreeSpace(card.mountPoint);
  if (root != nullptr && space) storage::NoteHeldSpace(card, root, *space);
  Explain([&](Explanation &record) { record.cards[card.name].space = SpaceExplanation{true, card.mountPoint, space}; });
  return space;
}

}  // namespace platform

BOOL GetDiskFreeSpaceExW(LPCWSTR path, ULARGE_INTEGER *availableToCaller, ULARGE_INTEGER *total,
                         ULARGE_INTEGER *totalFree) {
  using namespace platform::storage;
  if (path == nullptr) {
    return platform::FailWith(ERROR_INVALID_PARAMETER, FALSE);
  }
  DWORD error = ERROR_SUCCESS;
  std::optional<StoragePath> parsed = ParseStoragePath(path, error);
  if (!parsed) {
    return platform::FailWith(error, FALSE);
  }
  std::optional<CardRoot> root = OpenCardRoot(parsed->card, false, error);
  if (!root) {
    return platform::FailWith(error, FALSE);
  }
  if (!parsed->IsVolume() && !WalkFolders(*root, WalkStart{root->fd->get(), parsed->parts}, error)) {
    return platform::FailWith(error, FALSE);
  }
  std::optional<platform::FreeSpace> space =
      platform::CurrentCardSource().FreeSpaceOf(root->card->entry, root->fd.get());
  if (!space) {
    return platform::FailWith(ERROR_NOT_READY, FALSE);
  }
  if (availableToCaller != nullptr) availableToCaller->QuadPart = space->availableToCaller;
  if (total != nullptr) total->QuadPart = space->total;
  // The card source reports what the caller may use; that is the free space offered.
  if (totalFree != nullptr) totalFree->QuadPart = space->availableToCaller;
  return TRUE;
}
