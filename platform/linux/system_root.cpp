#include "platform/linux/system_root.h"

#include <fcntl.h>

#include <cerrno>
#include <vector>

#include "platform/base/path_resolver.h"
#include "platform/base/small_file.h"

namespace platform::linux_source {

namespace {

constexpr Resolve kAsTheSystemWould = Resolve::kInRoot | Resolve::kReportPath;

std::string WithoutTrailingSlashes(std::string root) {
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root == "/" ? std::string() : root;
}

// The host path of a path inside root ("/a/b", "/" for root itself).
std::string HostPath(const std::string &root, const std::string &inside) {
  std::string top = WithoutTrailingSlashes(root);
  if (inside == "/") return top.empty() ? "/" : top;
  return top + inside;
}

std::optional<std::string> HostPathOf(const std::string &root, const Resolved &resolved) {
  if (!resolved.fd) return std::nullopt;
  return HostPath(root, resolved.inside);
}

}  // namespace

std::string UnderRoot(const std::string &root, std::string_view path) {
  // "." and ".." are taken here, so that no ".." climbs above root.
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string inside;
  for (std::string_view part : parts) {
    inside += '/';
    inside += part;
  }
  return HostPath(root, inside.empty() ? "/" : inside);
}

std::optional<std::string> ResolveInsideRoot(const std::string &root, std::string_view path) {
  return RootResolver(root).Resolve(path);
}

RootResolver::RootResolver(std::string root)
    : root_(std::move(root)), top_(::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

std::optional<std::string> RootResolver::Resolve(std::string_view path) {
  if (!top_) return std::nullopt;
  if (topPath_.empty()) topPath_ = PathOfDescriptor(top_.get());
  return HostPathOf(root_, ResolveBelow(top_.get(), path, O_PATH, kAsTheSystemWould, topPath_));
}

Resolved RootResolver::Open(std::string_view path) {
  if (!top_) {
    Resolved missing;
    missing.error = ENOENT;
    return missing;
  }
  return ResolveBelow(top_.get(), path, O_PATH, platform::Resolve::kInRoot);
}

bool RootResolver::Exists(std::string_view path) {
  return static_cast<bool>(Open(path).fd);
}

Resolved RootResolver::OpenForReading(std::string_view path) {
  if (!top_) {
    Resolved missing;
    missing.error = ENOENT;
    return missing;
  }
  // Opened for reading at once, without waiting (a FIFO opens and then counts as no
  // file); a path descriptor first and a second open would cost a tenth of a report.
  return ResolveBelow(top_.get(), path, O_RDONLY | O_NONBLOCK | O_NOCTTY, platform::Resolve::kInRoot);
}

std::optional<std::string> RootResolver::ReadFile(std::string_view path, std::size_t limit) {
  Resolved file = OpenForReading(path);
  if (!file.fd) return std::nullopt;
  return ReadSmallFile(file.fd.get(), limit);
}

std::optional<std::string> WalkInsideRoot(const std::string &root, std::string_view path) {
  UniqueFd top(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!top) return std::nullopt;
  return HostPathOf(root, WalkBelow(top.get(), path, O_PATH, kAsTheSystemWould));
}

}  // namespace platform::linux_source
