#include "platform/storage/name_space.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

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
std::optional<CardRoot> TryOpenRoot(const std::optional<KnownCard> &card, DWORD &error) {
  error = ERROR_PATH_NOT_FOUND;
  if (!card || !card->device || card->entry.system) return std::nullopt;
  UniqueFd fd(::open(card->entry.mountPoint.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd) {
    NoteShortage(errno);
    return std::nullopt;
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0 || status.st_dev != *card->device) return std::nullopt;
  return CardRoot{*card, std::move(fd), status.st_dev};
}

// No link followed, no mount crossed, nothing outside the card's root.
constexpr Resolve kOnTheCard = Resolve::kBeneath | Resolve::kNoLinks | Resolve::kNoMountCrossing;

UniqueFd OpenBelowRoot(const CardRoot &root, std::span<const std::string> folders, int flags, DWORD &error) {
  std::string relative;
  for (const std::string &folder : folders) {
    if (!relative.empty()) relative += '/';
    relative += folder;
  }
  Resolved resolved = ResolveBelow(root.fd.get(), relative, flags | O_DIRECTORY, kOnTheCard);
  // Reading a folder leaves its access time as it was, so the card's bytes stay as they
  // are: the kernel grants that to the folder's owner and to a caller with CAP_FOWNER,
  // and refuses everyone else (EPERM), who then reads the folder as usual.
  if (!resolved.fd && resolved.error == EPERM && (flags & O_NOATIME) != 0) {
    resolved = ResolveBelow(root.fd.get(), relative, (flags & ~O_NOATIME) | O_DIRECTORY, kOnTheCard);
  }
  if (!resolved.fd) error = ErrorOfErrno(resolved.error, ERROR_PATH_NOT_FOUND);
  return std::move(resolved.fd);
}

std::optional<KnownCard> FindIn(const std::vector<KnownCard> &cards, const std::string &name) {
  for (const KnownCard &card : cards) {
    if (card.entry.name == name) return card;
  }
  return std::nullopt;
}

}  // namespace

std::u16string NameToWide(std::string_view bytes) {
  std::u16string name = BytesToWide(bytes);
  for (char16_t &unit : name) {
    if (unit == u'\\') unit = kEscapedBackslash;
  }
  return name;
}

std::u16string EnumeratedName(const CardEntry &card) {
  std::u16string name = NameToWide(card.name);
  if (name.size() >= MAX_PATH) return {};
  return name;
}

std::string NameToBytes(std::u16string_view name) {
  std::string bytes;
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
  error = ERROR_INVALID_NAME;
  if (path.empty() || path.front() != u'\\') return std::nullopt;
  std::vector<std::string> components;
  std::size_t start = 1;
  while (true) {
    std::size_t end = path.find(u'\\', start);
    std::u16string_view piece = path.substr(start, end == std::u16string_view::npos ? end : end - start);
    // A single trailing backslash ("\Card\") names the folder itself.
    bool trailing = end == std::u16string_view::npos && piece.empty() && !components.empty();
    if (!trailing) components.push_back(NameToBytes(piece));
    if (end == std::u16string_view::npos) break;
    start = end + 1;
  }
  for (const std::string &part : components) {
    if (!ValidComponent(part)) return std::nullopt;
  }
  StoragePath parsed;
  parsed.card = std::move(components.front());
  parsed.parts.assign(std::make_move_iterator(components.begin() + 1), std::make_move_iterator(components.end()));
  error = ERROR_SUCCESS;
  return parsed;
}

std::optional<CardRoot> OpenCardRoot(const std::string &card, bool fresh, DWORD &error) {
  if (fresh) return TryOpenRoot(CurrentCard(card), error);
  if (std::optional<CardRoot> root = TryOpenRoot(CachedCard(card), error)) return root;
  return TryOpenRoot(FindIn(RefreshCards(), card), error);
}

UniqueFd WalkFolders(const CardRoot &root, std::span<const std::string> folders, DWORD &error) {
  return OpenBelowRoot(root, folders, O_PATH, error);
}

UniqueFd OpenFolderForReading(const CardRoot &root, std::span<const std::string> folders, DWORD &error) {
  return OpenBelowRoot(root, folders, O_RDONLY | O_NOATIME, error);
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
