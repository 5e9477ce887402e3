#include "platform/storage/name_space.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/base/path_resolver.h"
#include "platform/base/resource_shortage.h"
#include "platform/base/wide_text.h"

namespace platform::storage {

namespace {

constexpr char16_t kEscapedBackslash = 0xDC5C;

// A card that carries the running system is enumerated, with the system attribute, so
// that it is known and passed over; it is never reachable by its name, so no name (not
// even one that looks like the program's placeholder) opens a system volume.
std::optional<CardRoot> TryOpenRoot(TableCard found, DWORD &error) {
  error = ERROR_PATH_NOT_FOUND;
  const KnownCard *card = found.card.get();
  if (card == nullptr || card->entry.system || (!card->checkedBySource && !card->device)) return std::nullopt;
  if (std::optional<HeldRoot> &held = found.held) {
    if (card->checkedBySource || held->device == *card->device)
      return CardRoot{std::move(found.card), std::move(held->fd), held->device};
  }
  CardRootFolder folder = CurrentCardSource().OpenRoot(card->entry);
  if (!folder.fd || !*folder.fd) return std::nullopt;
  // A root the source does not check holds the device its folder held when listed.
  if (card->checkedBySource ? !folder.checked : folder.device != *card->device) return std::nullopt;
  HoldRoot(found.card, HeldRoot{folder.fd, folder.device, folder.checked ? folder.mount : 0, std::nullopt});
  return CardRoot{std::move(found.card), std::move(folder.fd), folder.device};
}

// No link followed, no mount crossed, nothing outside the card's root.
constexpr Resolve kOnTheCard = Resolve::kBeneath | Resolve::kNoLinks | Resolve::kNoMountCrossing;

// The components below start, in one openat2 call with the rules above, when the kernel
// can decide; nothing when it cannot (the full resolution then decides, as it would).
// The status taken to check the device is left in status when one is given.
std::optional<UniqueFd> OpenInKernel(dev_t device, const WalkStart &start, const char *relative, int flags, int &error,
                                     struct stat *status = nullptr) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV | RESOLVE_NO_MAGICLINKS;
  long fd = ::syscall(SYS_openat2, start.fd, relative, &how, sizeof how);
  if (fd < 0) {
    error = errno;
    if (error == ENOENT || error == EPERM) return UniqueFd();
    return std::nullopt;
  }
  UniqueFd opened(static_cast<int>(fd));
  // One mount can hold more than one device (subvolumes): the device must still match.
  if (!(start.knownOnCard && start.rest.size() == 1) || status != nullptr) {
    struct stat own {};
    struct stat &checked = status != nullptr ? *status : own;
    if (::fstat(opened.get(), &checked) != 0 || checked.st_dev != device) return std::nullopt;
  }
  return opened;
}

// A folder below start as OpenInKernel opens it. Reading a folder leaves its access time
// as it was, so the card's bytes stay as they are: the kernel grants that to the folder's
// owner and to a caller with CAP_FOWNER, and refuses everyone else (EPERM), who then reads
// the folder as usual.
std::optional<UniqueFd> OpenFolderInKernel(dev_t device, const WalkStart &start, const char *relative, int flags,
                                           int &error, struct stat *status = nullptr) {
  std::optional<UniqueFd> fd = OpenInKernel(device, start, relative, flags | O_DIRECTORY, error, status);
  if (fd && !*fd && error == EPERM && (flags & O_NOATIME) != 0) {
    fd = OpenInKernel(device, start, relative, (flags & ~O_NOATIME) | O_DIRECTORY, error, status);
  }
  return fd;
}

// flags: O_PATH, or O_RDONLY | O_NOATIME for reading the folder's entries.
UniqueFd OpenBelowRoot(const CardRoot &root, const WalkStart &start, int flags, DWORD &error) {
  if (start.rest.empty()) {
    // The folder itself, which was reached by the rules already.
    UniqueFd fd =
        (flags & O_PATH) != 0 ? UniqueFd(::fcntl(start.fd, F_DUPFD_CLOEXEC, 0)) : RootFolder::OpenToList(start.fd, ".");
    if (!fd) error = ErrorOfErrno(errno, ERROR_PATH_NOT_FOUND);
    return fd;
  }
  // One component is a name as it stands (a NUL follows it); more are joined by '/'.
  std::string joined;
  if (start.rest.size() > 1) {
    for (std::string_view folder : start.rest) {
      if (!joined.empty()) joined += '/';
      joined += folder;
    }
  }
  const char *relative = start.rest.size() > 1 ? joined.c_str() : start.rest.front().data();
  int failure = 0;
  std::optional<UniqueFd> fast = OpenFolderInKernel(root.device, start, relative, flags, failure);
  if (fast) {
    if (!*fast) error = ErrorOfErrno(failure, ERROR_PATH_NOT_FOUND);
    return std::move(*fast);
  }
  Resolved resolved = ResolveBelow(start.fd, relative, flags | O_DIRECTORY, kOnTheCard);
  if (!resolved.fd && resolved.error == EPERM && (flags & O_NOATIME) != 0) {
    resolved = ResolveBelow(start.fd, relative, (flags & ~O_NOATIME) | O_DIRECTORY, kOnTheCard);
  }
  if (!resolved.fd) error = ErrorOfErrno(resolved.error, ERROR_PATH_NOT_FOUND);
  return std::move(resolved.fd);
}

// Whether a name of a path's bytes may name an entry on the card: not empty, "." or "..".
// Asked of each component of each path.
[[gnu::always_inline]] inline bool ValidName(std::string_view part) {
  // Only a name that starts with a dot can be one of those.
  return !part.empty() && (part[0] != '.' || (part.size() > 1 && part != ".."));
}

// The same for a component that may hold a '/', which the system would take as a separator.
bool ValidComponent(std::string_view part) {
  return ValidName(part) && part.find('/') == std::string_view::npos;
}

// The component, after the card's name or another component.
void TakeComponent(std::string_view part, bool first, StoragePath &parsed) {
  if (first) {
    parsed.card = part;
  } else {
    parsed.parts.push_back(part);
  }
}

// How the pass over a path's units that takes ASCII components ended.
enum class Split {
  kTaken,    // the path is split
  kRefused,  // the path names nothing the rules allow
  kWide,     // a component holds a unit from 0x80 up: SplitWide splits the path
  kLong,     // a text's NUL did not come within the room a path holds in place
};

// The ASCII units that end a run of a component's units: a backslash, which ends the
// component, '/', which no component may hold, and for a terminated text its NUL. Every
// unit from 0x80 up ends a run too.
template <bool kTerminated>
constexpr std::array<bool, 0x80> kRunEnds = [] {
  std::array<bool, 0x80> ends{};
  ends[u'\\'] = true;
  ends[u'/'] = true;
  ends[u'\0'] = kTerminated;
  return ends;
}();

// Splits the units after a path's first backslash, to the end of the view or, for a
// terminated text, to its NUL, in one pass that reads each unit once: where each
// component is all ASCII (the usual case), each unit is its byte and each backslash the
// NUL after a component.
template <bool kTerminated>
Split SplitAscii(const char16_t *units, std::size_t size, StoragePath &parsed) {
  const std::size_t bound = kTerminated ? StoragePath::kInPlace - 1 : size;
  char *const bytes = parsed.RoomFor(bound + 1);
  for (std::size_t start = 0, at = 0;; start = ++at) {
    for (const bool *ends = kRunEnds<kTerminated>.data(); at < bound; ++at) {
      const unsigned unit = units[at];
      if (unit >= 0x80 || ends[unit]) break;
      bytes[at] = static_cast<char>(unit);
    }
    if (kTerminated && at == bound) return Split::kLong;
    // What ended the component: a backslash, or the path's end (its NUL, or the view's).
    const char16_t end = kTerminated || at < bound ? units[at] : u'\0';
    if (end >= 0x80) return Split::kWide;
    if (end == u'/') return Split::kRefused;
    const bool last = end != u'\\';
    bytes[at] = '\0';
    // A single trailing backslash ("\Card\") names the folder itself.
    if (last && start == at && start != 0) return Split::kTaken;
    const std::string_view part(bytes + start, at - start);
    if (!ValidName(part)) return Split::kRefused;
    TakeComponent(part, start == 0, parsed);
    if (last) return Split::kTaken;
  }
}

// Splits the units after a path's first backslash by the same rules, each component
// turned into its bytes on its own (NameToBytes).
bool SplitWide(std::u16string_view units, StoragePath &parsed) {
  std::vector<std::size_t> ends;  // where each component's bytes end in all
  std::string all;
  for (std::size_t start = 0;;) {
    const std::size_t end = std::min(units.find(u'\\', start), units.size());
    if (end == units.size() && start == end && !ends.empty()) break;
    all += NameToBytes(units.substr(start, end - start));
    ends.push_back(all.size());
    all += '\0';
    if (end == units.size()) break;
    start = end + 1;
  }
  parsed.Clear();
  char *bytes = parsed.RoomFor(all.size());
  std::copy(all.begin(), all.end(), bytes);
  for (std::size_t i = 0, start = 0; i < ends.size(); start = ends[i] + 1, ++i) {
    const std::string_view part(bytes + start, ends[i] - start);
    if (!ValidComponent(part)) return false;
    TakeComponent(part, i == 0, parsed);
  }
  return true;
}

// What the ASCII pass left of a split: a path with a component that is not all ASCII
// is split by SplitWide, a long text as the view of all its units.
bool Finish(Split split, std::u16string_view units, StoragePath &parsed) {
  if (split == Split::kLong) {
    parsed.Clear();
    split = SplitAscii<false>(units.data(), units.size(), parsed);
  }
  if (split == Split::kWide) return SplitWide(units, parsed);
  return split == Split::kTaken;
}

}  // namespace

void PathParts::PushBackListed(std::string_view part) {
  if (more_.empty()) {
    more_.reserve(2 * kInPlace);
    more_.assign(inPlace_.begin(), inPlace_.end());
  }
  ++size_;
  more_.push_back(part);
}

void PathParts::Shift(const char *from, const char *to) {
  std::string_view *parts = more_.empty() ? inPlace_.data() : more_.data();
  for (std::size_t i = 0; i < size_; ++i) parts[i] = std::string_view(to + (parts[i].data() - from), parts[i].size());
}

StoragePath::StoragePath(StoragePath &&other) noexcept : card(other.card), parts(std::move(other.parts)) {
  const char *from = other.Bytes();
  if (other.more_.empty()) {
    // The bytes up to the NUL after the last name.
    const std::string_view last = parts.empty() ? card : parts.back();
    if (last.data() != nullptr) std::copy(from, last.data() + last.size() + 1, inPlace_);
  } else {
    more_ = std::move(other.more_);
  }
  const char *to = Bytes();
  if (card.data() != nullptr) card = std::string_view(to + (card.data() - from), card.size());
  parts.Shift(from, to);
  other.Clear();
}

char *StoragePath::RoomFor(std::size_t size) {
  if (size <= kInPlace) {
    more_.clear();
    return inPlace_;
  }
  more_.resize(size);
  return more_.data();
}

void StoragePath::Clear() {
  card = {};
  parts = PathParts();
  more_.clear();
}

namespace {

// Each byte of eight, all of them ASCII: whether one of them is a backslash. Their sum
// with 0x7F has the high bit set for every byte but one that was 0, and carries into
// no other byte.
bool HoldsBackslash(std::uint64_t eight) {
  constexpr std::uint64_t kEach = 0x0101010101010101;
  const std::uint64_t marked = ((eight ^ (kEach * '\\')) + kEach * 0x7F) & (kEach * 0x80);
  return marked != kEach * 0x80;
}

// Four bytes (the low ones of bytes) as four units, each byte the low one of its unit.
std::uint64_t WidenFour(std::uint64_t bytes) {
  bytes &= 0xFFFFFFFF;
  bytes = (bytes | bytes << 16) & 0x0000FFFF0000FFFF;
  return (bytes | bytes << 8) & 0x00FF00FF00FF00FF;
}

// The units of the ASCII bytes a name starts with, written at out (room for all of
// bytes), a backslash as its escape: how many bytes, up to the first from 0x80 up.
// Eight bytes with no backslash among them are widened at once.
std::size_t WidenAsciiStart(std::string_view bytes, char16_t *out) {
  std::size_t at = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; bytes.size() - at >= 8; at += 8) {
      std::uint64_t eight = 0;
      std::memcpy(&eight, bytes.data() + at, sizeof eight);
      if ((eight & 0x8080808080808080) != 0 || HoldsBackslash(eight)) break;
      const std::uint64_t units[2] = {WidenFour(eight), WidenFour(eight >> 32)};
      std::memcpy(out + at, units, sizeof units);
    }
  }
  for (; at < bytes.size(); ++at) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte >= 0x80) break;
    out[at] = byte == '\\' ? kEscapedBackslash : static_cast<char16_t>(byte);
  }
  return at;
}

}  // namespace

std::u16string NameToWide(std::string_view bytes) {
  // An ASCII name, the usual case, widens byte by byte.
  std::u16string name(bytes.size(), u'\0');
  if (WidenAsciiStart(bytes, name.data()) == bytes.size()) return name;
  name = BytesToWide(bytes);
  for (char16_t &unit : name) {
    if (unit == u'\\') unit = kEscapedBackslash;
  }
  return name;
}

std::optional<std::size_t> NameToWideIn(std::string_view bytes, std::span<char16_t> out) {
  // An ASCII name, the usual case, widens byte by byte in place: no text of its own.
  if (bytes.size() < out.size() && WidenAsciiStart(bytes, out.data()) == bytes.size()) {
    out[bytes.size()] = u'\0';
    return bytes.size();
  }
  std::u16string wide = NameToWide(bytes);
  if (wide.size() >= out.size()) return std::nullopt;
  std::copy(wide.begin(), wide.end(), out.begin());
  out[wide.size()] = u'\0';
  return wide.size();
}

std::size_t EnumeratedNameIn(const CardEntry &card, std::span<char16_t, MAX_PATH> out) {
  return NameToWideIn(card.name, out).value_or(0);
}

std::u16string EnumeratedName(const CardEntry &card) {
  std::u16string name = NameToWide(card.name);
  if (name.size() >= MAX_PATH) return {};
  return name;
}

std::string NameToBytes(std::u16string_view name) {
  // An ASCII name, the usual case, is its own bytes (the escape is no ASCII unit).
  std::string bytes(name.size(), '\0');
  std::size_t ascii = 0;
  while (ascii < name.size() && name[ascii] < 0x80) {
    bytes[ascii] = static_cast<char>(name[ascii]);
    ++ascii;
  }
  if (ascii == name.size()) return bytes;
  bytes.clear();
  while (!name.empty()) {
    std::size_t escaped = name.find(kEscapedBackslash);
    bytes += WideToBytes(name.substr(0, escaped));
    if (escaped == std::u16string_view::npos) break;
    bytes += '\\';
    name.remove_prefix(escaped + 1);
  }
  return bytes;
}

namespace {

// Leaves the path split, or nothing with ERROR_INVALID_NAME for one its rules refuse.
void KeepIfSplit(std::optional<StoragePath> &parsed, bool split, DWORD &error) {
  error = split ? ERROR_SUCCESS : ERROR_INVALID_NAME;
  if (!split) parsed.reset();
}

}  // namespace

std::optional<StoragePath> ParseStoragePath(std::u16string_view path, DWORD &error) {
  std::optional<StoragePath> parsed(std::in_place);
  bool split = !path.empty() && path.front() == u'\\';
  if (split) {
    const std::u16string_view units = path.substr(1);
    split = Finish(SplitAscii<false>(units.data(), units.size(), *parsed), units, *parsed);
  }
  KeepIfSplit(parsed, split, error);
  return parsed;
}

std::optional<StoragePath> ParseStoragePath(const char16_t *path, DWORD &error) {
  std::optional<StoragePath> parsed(std::in_place);
  bool split = path[0] == u'\\';
  if (split) {
    const Split ascii = SplitAscii<true>(path + 1, 0, *parsed);
    split = ascii == Split::kTaken || (ascii != Split::kRefused && Finish(ascii, path + 1, *parsed));
  }
  KeepIfSplit(parsed, split, error);
  return parsed;
}

std::optional<CardRoot> OpenCardRoot(std::string_view card, bool fresh, DWORD &error) {
  // The root held for the card's record, as TryOpenRoot hands it out again; a fresh look
  // at a card whose root the source does not check asks whether its mounts changed first.
  if (std::optional<HeldCard> held = HeldCardNamed(card); held && (!fresh || held->card->checkedBySource)) {
    const dev_t device = held->device;
    return CardRoot{std::move(held->card), std::move(held->fd), device};
  }
  if (fresh) {
    // A root that the source checks against the mounts it listed shows the card as listed:
    // the list is read afresh only when the card no longer opens so.
    TableCard listed = CachedCard(card);
    if (listed.card && listed.card->checkedBySource) {
      if (std::optional<CardRoot> root = TryOpenRoot(std::move(listed), error)) return root;
    }
    return TryOpenRoot(CurrentCard(card), error);
  }
  if (std::optional<CardRoot> root = TryOpenRoot(CachedCard(card), error)) return root;
  return TryOpenRoot(RefreshedCard(card), error);
}

UniqueFd WalkFolders(const CardRoot &root, const WalkStart &start, DWORD &error) {
  return OpenBelowRoot(root, start, O_PATH, error);
}

UniqueFd OpenFolderForReading(const CardRoot &root, const WalkStart &start, DWORD &error) {
  return OpenBelowRoot(root, start, O_RDONLY | O_NOATIME, error);
}

UniqueFd OpenListedFolder(int folder, const char *name, dev_t device, struct stat &status) {
  // One component below an open folder, as OpenBelowRoot opens it: the status it was
  // checked with is the entry's, since the kernel crossed no mount and followed no link.
  WalkStart start{folder, {}, false};
  int failure = 0;
  std::optional<UniqueFd> fd = OpenFolderInKernel(device, start, name, O_RDONLY | O_NOATIME, failure, &status);
  if (!fd || !*fd) return UniqueFd();
  return std::move(*fd);
}

DWORD ErrorOfErrno(int error, DWORD missing) {
  switch (NoteShortage(error)) {
    case ENOENT:
      return missing;
    case ENOTDIR:
    case ELOOP:
    case EXDEV:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_GEN_FAILURE;
  }
}

}  // namespace platform::storage

namespace platform {

CardRootFolder CardSource::OpenRoot(const CardEntry &card) {
  // For reading its entries; as a path where its user may not read it.
  UniqueFd opened = RootFolder::OpenToList(AT_FDCWD, card.mountPoint.c_str());
  const bool readable = static_cast<bool>(opened);
  if (!readable) opened = UniqueFd(::open(card.mountPoint.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!opened) NoteShortage(errno);
  std::shared_ptr<const RootFolder> fd = storage::MakeRootFolder(std::move(opened), readable);
  struct stat status {};
  if (!*fd || ::fstat(fd->get(), &status) != 0) return {};
  return CardRootFolder{std::move(fd), status.st_dev, false};
}

}  // namespace platform
