// Where the storage operations learn what storage cards there are.
//
// The storage core (handles, the "\Card\..." name space, listings, files, volumes) asks
// one card source for the cards mounted now and for what their volumes and block
// drivers answer. The Linux source reads the mount table, sysfs, the udev database and
// libblkid under a system root; tests use a scripted source over real folders.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/base/unique_fd.h"
#include "platform/base/win_types.h"
#include "platform/storage/root_folder.h"

namespace platform {

struct CardEntry {
  std::string name;        // the card's name (UTF-8 bytes), unique among the cards listed
  std::string mountPoint;  // host path of the folder the card's file system is mounted on
  bool system = false;     // carries the running system: enumerated with attribute 0x4
  // The mount that holds the card: the same in two answers while that mount holds it (its
  // options may change meanwhile), another once a new mount took its place; 0 when the
  // source cannot tell.
  std::uint64_t mount = 0;
};

// A card's root folder as the card source opened it.
struct CardRootFolder {
  // Opened for reading its entries, or as a path where reading it is refused; null when
  // it could not be opened.
  std::shared_ptr<const RootFolder> fd;
  dev_t device = 0;         // of the folder's file system
  bool checked = false;     // found to be the root of the card's own mount
  std::uint64_t mount = 0;  // checked: the mount it is the root of (CardEntry::mount)
};

struct FreeSpace {
  std::uint64_t availableToCaller = 0;
  std::uint64_t total = 0;
};

// A block driver's answer to a device request: its result, the last error it leaves
// and the byte count it reports as returned.
struct DriverAnswer {
  BOOL result = FALSE;
  DWORD lastError = ERROR_NOT_SUPPORTED;
  DWORD returned = 0;
};

class CardSource {
 public:
  virtual ~CardSource() = default;

  // The cards mounted now, in enumeration order.
  virtual std::vector<CardEntry> Cards() = 0;

  // The generation of the mounts behind the last answer of Cards(): two answers of the
  // same generation come from the same mounts, so every card's folder still holds the
  // device it held. Nothing when the source cannot tell; then every answer counts as new.
  virtual std::optional<std::uint64_t> MountGeneration() const { return std::nullopt; }

  // The generation of the mounts as they are now, learnt without listing the cards: it
  // differs from MountGeneration() when the mounts changed since the last answer of
  // Cards(). Nothing when the source cannot tell; then the mounts may have changed.
  virtual std::optional<std::uint64_t> MountGenerationNow() { return std::nullopt; }

  // A descriptor of its own that reports priority data (POLLPRI) whenever the cards may
  // have come or gone, for a message loop to wait on; invalid when the source cannot
  // tell (then only a new enumeration shows a change).
  virtual UniqueFd WatchMounts() { return UniqueFd(); }

  // The serial number of the card's volume, folded to 32 bits; nothing when it cannot
  // be read (never an invented 0).
  virtual std::optional<DWORD> VolumeSerial(const CardEntry &card) = 0;

  // The card's root folder, opened for reading its entries (RootFolder::OpenToList), or
  // as a path where reading it is refused: the one descriptor that the storage core asks
  // everything about the card from while the card is read (its listings, its files, its
  // device), and that a listing of the root reads through. The default opens the mount
  // point as it stands; no descriptor when it cannot be opened, or when what opens is not
  // the card's mount.
  virtual CardRootFolder OpenRoot(const CardEntry &card);

  // Whether OpenRoot checks every root it opens against the mounts of the last answer of
  // Cards() (CardRootFolder::checked): then the storage core notes no device of a card
  // when it lists it, and asks for no fresh list before a card is read, since a card
  // whose mount is gone or replaced does not open.
  virtual bool ChecksRoots() { return false; }

  // Free space of the card's volume. root is the card's root folder as the storage core
  // opened it for the question (held by the caller meanwhile), or null: the default asks
  // statvfs of that folder, and of the mount point where there is none.
  virtual std::optional<FreeSpace> FreeSpaceOf(const CardEntry &card, const RootFolder *root);

  // A device request to the card's block driver; out is the caller's output block.
  virtual DriverAnswer DeviceRequest(const CardEntry &card, DWORD code, std::span<BYTE> out) = 0;
};

// statvfs on a folder: total = f_blocks * f_frsize, available = f_bavail * f_frsize.
std::optional<FreeSpace> StatvfsFreeSpace(const std::string &folder);
// The same, asked of an open folder (the figures of fstatvfs, which fstatfs gives).
std::optional<FreeSpace> StatvfsFreeSpace(int folder);

// The storage identification protocol over a complete record: an output block smaller
// than the record gets the header (as far as it fits) and fails with 122; a block of at
// least the record's size gets the whole record, returned length = dwSize.
DriverAnswer AnswerStorageIdRequest(std::span<const BYTE> record, std::span<BYTE> out);

// The card source of the storage operations, which the program chooses at start-up.
// Until it does, no card is mounted.
void UseCardSource(std::unique_ptr<CardSource> source);
CardSource &CurrentCardSource();

// The handles the storage core holds open now, for tests that check nothing is left
// behind.
std::size_t OpenStorageHandleCount();

}  // namespace platform
