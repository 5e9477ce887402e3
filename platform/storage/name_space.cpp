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

bool ValidComponent(const std::string &part) {
  return !part.empty() && part != "." && part != ".." && part.find('/') == std::string::npos;
}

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
  std::string relative;
  for (const std::string &folder : start.rest) {
    if (!relative.empty()) relative += '/';
    relative += folder;
  }
  int failure = 0;
  std::optional<UniqueFd> fast = OpenFolderInKernel(root.device, start, relative.c_str(), flags, failure);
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

// Four UTF-16 units in one word, read and compared at once.
constexpr std::uint64_t EachUnit(std::uint16_t unit) {
  return unit * 0x0001000100010001u;
}

std::uint64_t WordAt(const char16_t *units) {
  std::uint64_t word = 0;
  std::memcpy(&word, units, sizeof word);
  return word;
}

// Not 0 when one of the word's units is the unit that pattern repeats.
constexpr std::uint64_t HasUnit(std::uint64_t word, std::uint64_t pattern) {
  const std::uint64_t x = word ^ pattern;
  return (x - EachUnit(1)) & ~x & EachUnit(0x8000);
}

// The end of the component that starts at start: the next backslash, or the end of the
// units. plain tells whether it is all ASCII without a '/': then its bytes are its units.
std::size_t ComponentEnd(const char16_t *units, std::size_t start, std::size_t size, bool &plain) {
  std::size_t at = start;
  std::uint64_t other = 0;  // not 0 once a unit from 0x80 up or a '/' was seen
  for (; size - at >= 4; at += 4) {
    const std::uint64_t word = WordAt(units + at);
    if (HasUnit(word, EachUnit(u'\\')) != 0) break;
    other |= (word & EachUnit(0xFF80)) | HasUnit(word, EachUnit(u'/'));
  }
  for (; at < size && units[at] != u'\\'; ++at) other |= units[at] >= 0x80 || units[at] == u'/';
  plain = other == 0;
  return at;
}

// The bytes of ASCII units, four at a time.
void NarrowAscii(const char16_t *units, std::size_t length, char *bytes) {
  static_assert(std::endian::native == std::endian::little, "units are narrowed in the order of a word's bytes");
  std::size_t at = 0;
  for (; length - at >= 4; at += 4) {
    std::uint64_t word = WordAt(units + at);
    word = (word | (word >> 8)) & 0x0000FFFF0000FFFFu;
    const auto four = static_cast<std::uint32_t>(word | (word >> 16));
    std::memcpy(bytes + at, &four, sizeof four);
  }
  for (; at < length; ++at) bytes[at] = static_cast<char>(units[at]);
}

// Splits a path into parsed (empty), by the rules of ParseStoragePath; false for a path
// they refuse. Each component is scanned once to its end and then turned into its bytes:
// a plain one (the usual case) is narrowed in place.
bool SplitPath(std::u16string_view path, StoragePath &parsed) {
  if (path.empty() || path.front() != u'\\') return false;
  const char16_t *const units = path.data();
  const std::size_t size = path.size();
  std::size_t start = 1;
  for (bool first = true;; first = false) {
    bool plain = false;
    const std::size_t end = ComponentEnd(units, start, size, plain);
    const std::size_t length = end - start;
    // A single trailing backslash ("\Card\") names the folder itself.
    if (length == 0 && end == size && !first) return true;
    std::string &part = first ? parsed.card : parsed.parts.emplace_back();
    if (plain) {
      part.resize(length);
      NarrowAscii(units + start, length, part.data());
    } else {
      part = NameToBytes(path.substr(start, length));
    }
    if (!ValidComponent(part)) return false;
    if (end == size) return true;
    start = end + 1;
  }
}

}  // namespace

std::string &PathParts::emplace_back() {
  if (more_.empty()) {
    if (size_ < kInPlace) return inPlace_[size_++];
    more_.reserve(2 * kInPlace);
    for (std::string &part : inPlace_) more_.push_back(std::move(part));
  }
  ++size_;
  return more_.emplace_back();
}

std::u16string NameToWide(std::string_view bytes) {
  std::u16string name = BytesToWide(bytes);
  for (char16_t &unit : name) {
    if (unit == u'\\') unit = kEscapedBackslash;
  }
  return name;
}

std::optional<std::size_t> NameToWideIn(std::string_view bytes, std::span<char16_t> out) {
  // An ASCII name, the usual case, widens byte by byte in place: no text of its own.
  if (bytes.size() < out.size()) {
    std::size_t at = 0;
    for (; at < bytes.size(); ++at) {
      const auto byte = static_cast<unsigned char>(bytes[at]);
      if (byte >= 0x80) break;
      out[at] = byte == '\\' ? kEscapedBackslash : static_cast<char16_t>(byte);
    }
    if (at == bytes.size()) {
      out[at] = u'\0';
      return at;
    }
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

std::optional<std::u16string_view> TextOf(LPCWSTR text) {
  if (text == nullptr) return std::nullopt;
  return std::u16string_view(text);
}

std::optional<StoragePath> ParseStoragePath(std::u16string_view path, DWORD &error) {
  std::optional<StoragePath> parsed(std::in_place);
  if (!SplitPath(path, *parsed)) {
    error = ERROR_INVALID_NAME;
    parsed.reset();
  } else {
    error = ERROR_SUCCESS;
  }
  return parsed;
}

std::optional<CardRoot> OpenCardRoot(const std::string &card, bool fresh, DWORD &error) {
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
  auto fd = std::make_shared<const RootFolder>(std::move(opened), readable);
  struct stat status {};
  if (!*fd || ::fstat(fd->get(), &status) != 0) return {};
  return CardRootFolder{std::move(fd), status.st_dev, false};
}

}  // namespace platform
