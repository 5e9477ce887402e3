// The storage core's handle table: every handle that the storage operations hand out,
// of four kinds. A handle is a number that is never given out twice; a handle that is
// closed, unknown or of another kind than a call expects is refused, never followed.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/base/unique_fd.h"
#include "platform/base/win_types.h"
#include "platform/storage/card_source.h"
#include "platform/storage/name_space.h"
#include "platform/storage_api.h"

namespace platform::storage {

// The cards of one enumeration, as they were when it started: the card table's reading
// of them then, which a later reading leaves as it is.
struct CardEnumeration {
  std::shared_ptr<const std::vector<KnownCard>> cards;  // null for none
  std::size_t next = 0;
};

// A folder's place below a card's root: its name and its parent's place, shared with the
// listing of the parent, so that a walk keeps one name a level.
struct FolderPath {
  std::shared_ptr<const FolderPath> parent;  // null for a folder right below the root
  std::string name;
  std::size_t depth = 1;  // the components from the root

  // Whether the place is the one these components name.
  bool Is(std::span<const std::string_view> folders) const;
  // The place the components name, from parent's place on.
  static std::shared_ptr<const FolderPath> Of(std::shared_ptr<const FolderPath> parent,
                                              std::span<const std::string_view> folders);
};

// A listing's room for the entries the kernel reads: the room of a listing that ended is
// kept (one at a time) for the next listing, so that a walk, which lists folder after
// folder, asks for no new room each time.
class EntryRoom {
 public:
  static constexpr std::size_t kSize = 32 * 1024;  // measured best: larger is slower on large folders

  EntryRoom();  // the room kept, or a new one
  ~EntryRoom();
  EntryRoom(EntryRoom &&other) noexcept : room_(std::move(other.room_)) {}
  EntryRoom &operator=(EntryRoom &&other) noexcept;
  EntryRoom(const EntryRoom &) = delete;
  EntryRoom &operator=(const EntryRoom &) = delete;

  char *get() const { return room_.get(); }

 private:
  std::unique_ptr<char[]> room_;
};

// The entries of one folder that match a pattern, read with getdents64 into a buffer of
// its own, from a descriptor of the folder opened for the listing or, for the card's
// root, from the root's own descriptor while the listing holds it.
struct FolderListing {
  static constexpr std::size_t kBufferSize = EntryRoom::kSize;

  std::shared_ptr<const RootFolder> root;  // the card's root, which the folder lies below
  std::shared_ptr<const FolderPath> path;  // the folder's place below the root; null for the root
  UniqueFd folder;                         // opened for reading, unless the listing holds rootLease
  RootFolder::Lease rootLease;             // the root's descriptor, which a listing of the root reads through
  dev_t cardDevice = 0;
  std::u16string pattern;  // as the name space reports names; empty where every name matches
  bool everyName = false;  // the pattern is "*" or "*.*", which every name matches
  EntryRoom buffer;        // filled by the kernel before it is read
  std::size_t filled = 0;  // bytes of entries in buffer
  std::size_t next = 0;    // where the next entry starts
  // The entry reported last, with its status: a folder on the card's device is opened
  // from here without a second look at its device.
  std::string lastName;
  bool lastOnCard = false;
  // While the caller lists each folder it is given (a walk does), the folder reported last
  // is opened for reading as it is reported, its status taken from that descriptor, and
  // the listing of that folder takes it over: one open a folder, and no status asked by
  // its name. A caller that passes a folder over ends that for the listing.
  bool openFolders = true;
  UniqueFd lastFolder;

  // The descriptor the folder's entries are read from.
  int Folder() const { return rootLease ? rootLease.get() : folder.get(); }
};

// A file or folder on a card, opened without following a link.
struct OpenFile {
  // The entry itself where it is held open: the root folder always, an entry below it
  // only while an explanation is recorded.
  UniqueFd fd;
  std::shared_ptr<const CardEntry> card;
  dev_t cardDevice = 0;
  // The status taken when an entry below the root was opened (to refuse a link), which
  // its information reports; nothing for the root folder, whose status is asked then.
  std::optional<struct stat> opened;
};

// A card's volume, for device requests; it holds the card's root open while the card is
// read.
struct OpenVolume {
  std::shared_ptr<const CardEntry> card;
  std::shared_ptr<const RootFolder> root;
};

using StorageObject = std::variant<CardEnumeration, FolderListing, OpenFile, OpenVolume>;

// Adds an object, made in the room of the handle from the one given, and returns its new
// handle.
HANDLE AddHandle(CardEnumeration &&object);
HANDLE AddHandle(FolderListing &&object);
HANDLE AddHandle(OpenFile &&object);
HANDLE AddHandle(OpenVolume &&object);

// The open listing of folders (the components below the card's root) on the root, if
// one is open.
std::shared_ptr<FolderListing> FindListing(const RootFolder *root, std::span<const std::string_view> folders);

// Where a walk to folders starts on root: from the open listing of their parent when
// there is one (held in parent meanwhile), so that each folder of a walk is opened from
// its parent's descriptor; else from the root.
WalkStart StartOfWalk(const CardRoot &root, std::span<const std::string_view> folders,
                      std::shared_ptr<FolderListing> &parent);

// The folder that listing opened when it reported it last, when that folder has this
// name: handed over, so that it is not opened again. Nothing otherwise.
UniqueFd TakeReportedFolder(FolderListing &listing, std::string_view name);

// The object behind a handle when it is open and holds a T; null otherwise.
template <typename T>
std::shared_ptr<T> LookUpHandle(HANDLE handle);

// Removes the handle when it is open and holds one of the kinds Ts. False otherwise.
template <typename... Ts>
bool RemoveHandle(HANDLE handle);

// The step of FindNextFlashCard and FindNextFileW: fill(object, *data) reports the next
// entry of an open handle of kind T. Fails with ERROR_INVALID_HANDLE for any other
// handle, ERROR_INVALID_PARAMETER without data, ERROR_NO_MORE_FILES at the end.
template <typename T, typename Fill>
BOOL NextEntry(HANDLE handle, WIN32_FIND_DATAW *data, Fill fill);

// Implementation.
std::shared_ptr<StorageObject> FindObject(HANDLE handle);
bool RemoveObjectIf(HANDLE handle, bool (*accept)(const StorageObject &));

template <typename T>
std::shared_ptr<T> LookUpHandle(HANDLE handle) {
  std::shared_ptr<StorageObject> object = FindObject(handle);
  if (!object) return nullptr;
  T *held = std::get_if<T>(object.get());
  if (held == nullptr) return nullptr;
  return std::shared_ptr<T>(std::move(object), held);
}

template <typename... Ts>
bool RemoveHandle(HANDLE handle) {
  return RemoveObjectIf(handle,
                        [](const StorageObject &object) { return (std::holds_alternative<Ts>(object) || ...); });
}

template <typename T, typename Fill>
BOOL NextEntry(HANDLE handle, WIN32_FIND_DATAW *data, Fill fill) {
  std::shared_ptr<T> held = LookUpHandle<T>(handle);
  if (!held) {
    return platform::FailWith(ERROR_INVALID_HANDLE, FALSE);
  }
  if (data == nullptr) {
    return platform::FailWith(ERROR_INVALID_PARAMETER, FALSE);
  }
  if (!fill(*held, *data)) {
    return platform::FailWith(ERROR_NO_MORE_FILES, FALSE);
  }
  return TRUE;
}

}  // namespace platform::storage
