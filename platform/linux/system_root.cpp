#include "platform/linux/system_root.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <deque>
#include <vector>

#include "platform/storage/unique_fd.h"

namespace platform::linux_source {

namespace {

std::deque<std::string> Components(std::string_view path) {
  std::deque<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string Joined(const std::string &root, const std::vector<std::string> &parts) {
  std::string path = root;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path == "/") path.clear();
  for (const std::string &part : parts) path += "/" + part;
  return path.empty() ? "/" : path;
}

// The path a descriptor stands for, as /proc names it; nothing without /proc.
std::optional<std::string> PathOf(int fd) {
  std::array<char, 4096> path{};
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t length = ::readlink(link.c_str(), path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size() || path[0] != '/') return std::nullopt;
  return std::string(path.data(), static_cast<std::size_t>(length));
}

}  // namespace

std::string UnderRoot(const std::string &root, std::string_view path) {
  // "." and ".." are taken here, so that no ".." climbs above root.
  std::vector<std::string> parts;
  for (std::string &part : Components(path)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(std::move(part));
  }
  return Joined(root, parts);
}

std::optional<std::string> ResolveInsideRoot(const std::string &root, std::string_view path) {
  return RootResolver(root).Resolve(path);
}

RootResolver::RootResolver(std::string root)
    : root_(std::move(root)), top_(::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

std::optional<std::string> RootResolver::Resolve(std::string_view path) {
  if (std::optional<std::optional<std::string>> resolved = ResolveInKernel(path)) return *resolved;
  return WalkInsideRoot(root_, path);
}

// openat2 with RESOLVE_IN_ROOT takes root as "/" for every component and link, as the
// walk does, and /proc names the folder reached. The outer nothing means the kernel could
// not decide (an old kernel, no /proc, a refusal the walk may judge otherwise).
std::optional<std::optional<std::string>> RootResolver::ResolveInKernel(std::string_view path) {
  std::string relative;
  for (const std::string &part : Components(path)) {
    if (!relative.empty()) relative += '/';
    relative += part;
  }
  if (relative.empty() || !top_) return std::nullopt;
  open_how how{};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
  long fd = ::syscall(SYS_openat2, top_.get(), relative.c_str(), &how, sizeof how);
  if (fd < 0) {
    // A missing component is missing for the walk too; for other refusals it has the say
    // (it reads ".." after a file, for one, where the kernel wants a folder).
    if (errno == ENOENT) return std::optional<std::string>();
    return std::nullopt;
  }
  storage::UniqueFd reached(static_cast<int>(fd));
  if (!topPath_) {
    topPath_ = PathOf(top_.get());
    if (topPath_ == "/") topPath_->clear();
  }
  std::optional<std::string> reachedPath = PathOf(reached.get());
  if (!topPath_ || !reachedPath) return std::nullopt;
  if (reachedPath->compare(0, topPath_->size(), *topPath_) != 0) return std::nullopt;
  std::string_view inside = std::string_view(*reachedPath).substr(topPath_->size());
  if (!inside.empty() && inside.front() != '/') return std::nullopt;
  std::vector<std::string> parts;
  for (std::string &part : Components(inside)) parts.push_back(std::move(part));
  return std::optional<std::string>(Joined(root_, parts));
}

std::optional<std::string> WalkInsideRoot(const std::string &root, std::string_view path) {
  constexpr int kMaxLinks = 40;
  std::deque<std::string> pending = Components(path);
  std::vector<std::string> resolved;
  int links = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      if (!resolved.empty()) resolved.pop_back();
      continue;
    }
    resolved.push_back(part);
    std::string host = Joined(root, resolved);
    struct stat status {};
    if (::lstat(host.c_str(), &status) != 0) return std::nullopt;
    if (!S_ISLNK(status.st_mode)) continue;
    if (++links > kMaxLinks) return std::nullopt;
    std::array<char, 4096> target{};
    ssize_t length = ::readlink(host.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return std::nullopt;
    std::string_view link(target.data(), static_cast<std::size_t>(length));
    resolved.pop_back();
    if (link.front() == '/') resolved.clear();
    std::deque<std::string> linkParts = Components(link);
    pending.insert(pending.begin(), linkParts.begin(), linkParts.end());
  }
  return Joined(root, resolved);
}

std::optional<std::string> ReadSmallFile(const std::string &hostPath) {
  storage::UniqueFd fd(::open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) return std::nullopt;
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  std::string text;
  std::array<char, 4096> chunk{};
  constexpr std::size_t kLimit = 64 * 1024;
  while (text.size() < kLimit) {
    ssize_t got = ::read(fd.get(), chunk.data(), chunk.size());
    if (got < 0) return std::nullopt;
    text.append(chunk.data(), static_cast<std::size_t>(got));
    // A regular file gives less than asked only at its end (sysfs gives a whole
    // attribute in the first read): no read more to learn that.
    if (static_cast<std::size_t>(got) < chunk.size()) break;
  }
  if (text.size() > kLimit) text.resize(kLimit);
  return text;
}

std::string_view Trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

}  // namespace platform::linux_source
