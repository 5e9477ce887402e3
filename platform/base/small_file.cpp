#include "platform/base/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "platform/base/resource_shortage.h"
#include "platform/base/unique_fd.h"

namespace platform {

namespace {

constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
constexpr std::string_view kSpace = " \t\r\n\v\f";

// Read from where the descriptor stands, or, with from, from that offset on; with
// shortReadEnds, a read that gives less than asked is the last one.
std::optional<std::string> ReadChunks(int fd, std::size_t limit, bool shortReadEnds, std::optional<off_t> from) {
  std::string text;
  std::array<char, 64 * 1024> chunk;  // filled by read before any use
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
    if (shortReadEnds && static_cast<std::size_t>(got) < chunk.size()) break;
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
  return ReadChunks(fd, limit, status.st_size > 0, from);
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
