// The storage name space: "\Name" is the folder of the card Name (its mount point),
// "\Name\Vol:" its volume, "\Name\a\b" an entry below it. Paths are resolved below
// the card's root by the resolver of path_resolver.h (the kernel's openat2 in one call
// where it can, else one component at a time), never following a symbolic link and
// never entering another file system, so no path leaves the card it names. A card that
// carries the running system has no name here: its paths fail as a missing card's do.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/unique_fd.h"
#include "platform/base/win_types.h"
#include "platform/storage/card_table.h"

namespace platform::storage {

using platform::DirStream;
using platform::UniqueFd;

// The components of a path below the card's folder, one after the other, as views of the
// path's bytes: up to kInPlace of them held in the list itself, so that the usual path
// costs no block of its own, and all of them in a list of their own once there are more.
class PathParts {
 public:
  static constexpr std::size_t kInPlace = 4;
  using value_type = std::string_view;
  using iterator = const std::string_view *;
  using const_iterator = const std::string_view *;

  PathParts() = default;
  PathParts(const PathParts &) = default;
  PathParts &operator=(const PathParts &) = default;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const std::string_view *data() const { return more_.empty() ? inPlace_.data() : more_.data(); }
  const std::string_view *begin() const { return data(); }
  const std::string_view *end() const { return data() + size_; }
  const std::string_view &operator[](std::size_t at) const { return data()[at]; }
  const std::string_view &back() const { return data()[size_ - 1]; }

  // A component after the others.
  void push_back(std::string_view part) {
    if (more_.empty() && size_ < kInPlace) {
      inPlace_[size_++] = part;
    } else {
      PushBackListed(part);
    }
  }

  // Each component moved by the same distance (its bytes were moved so).
  void Shift(const char *from, const char *to);

  friend bool operator==(const PathParts &parts, const std::vector<std::string> &names) {
    return std::equal(parts.begin(), parts.end(), names.begin(), names.end());
  }

 private:
  void PushBackListed(std::string_view part);  // push_back once the components are listed

  std::array<std::string_view, kInPlace> inPlace_;
  std::vector<std::string_view> more_;  // every component, once they are more than kInPlace
  std::size_t size_ = 0;
};

// A path of the name space, parsed: the card's name and the components below its folder,
// as bytes. Each of them is a view of the path's own bytes, where a NUL follows it: a
// component is a name the system's calls take as it is. The bytes of the usual path
// (up to kInPlace of them) are held in the path itself.
class StoragePath {
 public:
  static constexpr std::size_t kInPlace = 256;

  StoragePath() {}
  // The views are moved with the bytes they show.
  StoragePath(StoragePath &&other) noexcept;
  StoragePath &operator=(StoragePath &&) = delete;
  StoragePath(const StoragePath &) = delete;
  StoragePath &operator=(const StoragePath &) = delete;

  std::string_view card;  // the card's name
  PathParts parts;        // the components below the card's folder
  bool IsVolume() const { return parts.size() == 1 && parts[0] == "Vol:"; }

  // Room for size bytes of the path, which the views are then taken from: in the path
  // itself where they fit, else in a block of its own.
  char *RoomFor(std::size_t size);
  // No name, no components, no bytes.
  void Clear();

 private:
  const char *Bytes() const { return more_.empty() ? inPlace_ : more_.data(); }

  char inPlace_[kInPlace];
  std::string more_;  // the bytes of a path longer than kInPlace
};

// Splits a path. Fails with ERROR_INVALID_NAME for a path that does not start with a
// backslash, names no card, or holds an empty, "." or ".." component or one with '/'.
std::optional<StoragePath> ParseStoragePath(std::u16string_view path, DWORD &error);
// The same for a NUL-terminated text (not null), read once to its NUL where its bytes
// fit the room a path holds in place.
std::optional<StoragePath> ParseStoragePath(const char16_t *path, DWORD &error);

// Names as the name space reports them: the UTF-16 form of wide_text.h, except that a
// backslash, which would split a path, becomes the lone surrogate U+DC5C (the escape of
// byte 0x5C, which BytesToWide never produces). NameToBytes turns it back, so a reported
// name opens again.
std::u16string NameToWide(std::string_view bytes);
std::string NameToBytes(std::u16string_view name);

// NameToWide's form of the name written into out, with a NUL after it: its length, or
// nothing (out left as it may have been filled) when the name and its NUL do not fit.
std::optional<std::size_t> NameToWideIn(std::string_view bytes, std::span<char16_t> out);

// The name the card enumeration reports for a card; empty for a card it passes over (a
// name that does not fit cFileName is never cut into another card's name).
std::u16string EnumeratedName(const CardEntry &card);
// The same, written into a cFileName with its NUL: its length, 0 for a card passed over.
std::size_t EnumeratedNameIn(const CardEntry &card, std::span<char16_t, MAX_PATH> out);

struct CardRoot {
  std::shared_ptr<const KnownCard> card;  // the card table's record of the card
  std::shared_ptr<const RootFolder> fd;   // the card's root folder, as the card source opened it
  dev_t device = 0;

  // The card's entry, held with the record it belongs to.
  std::shared_ptr<const CardEntry> Entry() const { return std::shared_ptr<const CardEntry>(card, &card->entry); }
};

// Opens the root folder of the named card, through the card source. With fresh, the card
// table is read again first, unless the card source tells that its mounts have not
// changed since; otherwise it is read again only when the card is not in it or its mount
// point no longer holds the device it held. While a root of the card is held open (by a
// handle of its volume, a listing or the caller), that same descriptor is handed out
// again, so one card is read through one descriptor. Fails with ERROR_PATH_NOT_FOUND.
std::optional<CardRoot> OpenCardRoot(std::string_view card, bool fresh, DWORD &error);

// Where a path below a card's root is resolved from: a folder already open on the way
// (held by a listing of that folder, so that a walk opens each folder from its parent)
// and the components still to go from it; the root itself when none is open.
struct WalkStart {
  int fd = -1;
  std::span<const std::string_view> rest;  // components of a StoragePath (each followed by a NUL)
  // The status of rest's single component as the listing reported it last, when it did:
  // a folder on the card's device needs no second look at its device.
  bool knownOnCard = false;
};

// Walks folders from start and returns the last one, opened as a path. A component that
// is missing, a link, not a folder, or on another file system fails with
// ERROR_PATH_NOT_FOUND (or the error the system gave).
UniqueFd WalkFolders(const CardRoot &root, const WalkStart &start, DWORD &error);

// Opens the last of the folders (start's own when there are none) for reading its
// entries, by the same rules as WalkFolders; fails as WalkFolders does, or with the
// error of opening the folder for reading.
UniqueFd OpenFolderForReading(const CardRoot &root, const WalkStart &start, DWORD &error);

// A folder of an open folder on the card, opened for reading its entries by the rules of
// OpenFolderForReading, with its status (what a listing reports of it) in status.
// Nothing, and no error noted, when it does not open so (not a folder any more, a mount
// inside the card, a folder its user may not read, a shortage of descriptors): the
// caller then asks for the entry's status alone, and a listing of it finds the reason
// again.
UniqueFd OpenListedFolder(int folder, const char *name, dev_t device, struct stat &status);

// The platform's error for an errno of an open; missing is the error of a missing entry.
DWORD ErrorOfErrno(int error, DWORD missing);

}  // namespace platform::storage
