#include "platform/base/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/base/resource_shortage.h"
#include "platform/base/unique_fd.h"

namespace platform {

namespace {

constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
constexpr std::string_view kSpace = " \t\r\n\v\f";

// The first block of a reading, on the stack: most files (a sysfs attribute, a udev
// record) fit in it whole.
constexpr std::size_t kFirstBlock = 64 * 1024;

// The first block on the heap: small enough to be found in the heap's free room, where a
// larger one would grow the heap.
constexpr std::size_t kSecondBlock = 32 * 1024;

// The largest block: the text is made while the blocks are held, each freed once it is
// copied, so that no more than one block's bytes are held twice.
constexpr std::size_t kLargestBlock = 1024 * 1024;

// The least room a read asks for: the kernel's /proc files give a page or so a read,
// whatever is asked beyond that, and a read that asked less would leave a piece for one
// more read.
constexpr std::size_t kLeastAsked = 8 * 1024;

// A file larger than the first block that tells its size (a mount table under a system
// root): read into a text with room for that size, chunk by chunk. The size is what the
// file held when asked; a file that grew since is read on, and past the limit refused.
std::optional<std::string> ReadSized(int fd, std::size_t limit, std::optional<off_t> from, std::size_t size) {
  std::string text;
  text.reserve(size);
  std::array<char, kFirstBlock> chunk;  // filled by read before any use
  while (true) {
    ssize_t got = from ? ::pread(fd, chunk.data(), chunk.size(), *from) : ::read(fd, chunk.data(), chunk.size());
    if (got < 0) {
      NoteShortage(errno);
      return std::nullopt;
    }
    if (got == 0) break;
    if (text.size() + static_cast<std::size_t>(got) > limit) return std::nullopt;
    text.append(chunk.data(), static_cast<std::size_t>(got));
    if (from) *from += got;
    if (static_cast<std::size_t>(got) < chunk.size()) break;
  }
  return text;
}

// Read from where the descriptor stands, or, with from, from that offset on; with
// shortReadEnds, a read that gives less than asked is the last one. Each read goes into
// the room left in a block: the first on the stack, then kSecondBlock on the heap, each
// later one twice as large as the one before up to kLargestBlock; a block with less room
// than a read asks for at least is left for the next. The text is made once, of exactly the
// bytes read, and each byte copied once into it: a /proc table of many pages grows no
// text, which would copy all it holds at every growth. told: the size the file tells (0
// for none); a file larger than the first block is read by ReadSized.
std::optional<std::string> ReadChunks(int fd, std::size_t limit, bool shortReadEnds, std::optional<off_t> from,
                                      std::size_t told = 0) {
  if (told > kFirstBlock) return ReadSized(fd, limit, from, told);
  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t filled = 0;
  };
  std::array<char, kFirstBlock> first;  // filled by read before any use
  std::size_t firstFilled = 0;
  std::vector<Block> later;              // the blocks after the first
  std::size_t blockSize = first.size();  // the size of the block being filled
  std::size_t *filled = &firstFilled;    // the bytes it holds
  char *block = first.data();
  std::size_t total = 0;
  while (true) {
    if (blockSize - *filled < kLeastAsked) {
      blockSize = later.empty() ? kSecondBlock : std::min(2 * blockSize, kLargestBlock);
      later.push_back(Block{std::make_unique_for_overwrite<char[]>(blockSize), 0});
      block = later.back().bytes.get();
      filled = &later.back().filled;
    }
    const std::size_t room = blockSize - *filled;
    ssize_t got = from ? ::pread(fd, block + *filled, room, *from) : ::read(fd, block + *filled, room);
    if (got < 0) {
      NoteShortage(errno);
      return std::nullopt;
    }
    if (got == 0) break;
    const auto size = static_cast<std::size_t>(got);
    if (total + size > limit) return std::nullopt;
    total += size;
    *filled += size;
    if (from) *from += got;
    if (shortReadEnds && size < room) break;
  }
  std::string text;
  text.reserve(total);
  text.append(first.data(), firstFilled);
  for (Block &each : later) {
    text.append(each.bytes.get(), each.filled);
    each.bytes.reset();
  }
  return text;
}

std::optional<std::string> ReadRegular(int fd, const struct stat &status, std::size_t limit,
                                       std::optional<off_t> from = std::nullopt) {
  if (!S_ISREG(status.st_mode)) return std::nullopt;
  // A file that tells a size beyond the limit is refused before any of it is read.
  if (status.st_size > 0 && static_cast<std::uint64_t>(status.st_size) > limit) return std::nullopt;
  // A file of a real size, and a sysfs attribute, gives less than asked only at its end;
  // a file that reports no size (the kernel's /proc files) may give less at any read.
  return ReadChunks(fd, limit, status.st_size > 0, from, static_cast<std::size_t>(std::max<off_t>(status.st_size, 0)));
}

std::optional<std::string> ReadOpened(int fd, std::size_t limit) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return std::nullopt;
  return ReadRegular(fd, status, limit);
}

}  // namespace

std::optional<std::string> ReadSmallFile(const std::string &path, std::size_t limit) {
  UniqueFd fd(::open(path.c_str(), kReadFlags));
  if (!fd) {
    NoteShortage(errno);
    return std::nullopt;
  }
  return ReadOpened(fd.get(), limit);
}

std::optional<std::string> ReadSmallFile(int fd, std::size_t limit) {
  return ReadOpened(fd, limit);
}

std::optional<std::string> ReadSmallFile(int fd, const struct stat &status, std::size_t limit) {
  return ReadRegular(fd, status, limit);
}

std::optional<std::string> ReadSmallFileFromStart(int fd, const struct stat &status, std::size_t limit) {
  return ReadRegular(fd, status, limit, 0);
}

std::optional<std::string> ReadSysfsAttribute(int fd, std::size_t limit) {
  return ReadChunks(fd, limit, true, std::nullopt);
}

std::string_view Trimmed(std::string_view text) {
  std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return TrimmedEnd(text.substr(first));
}

std::string_view TrimmedEnd(std::string_view text) {
  std::size_t last = text.find_last_not_of(kSpace);
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

}  // namespace platform
