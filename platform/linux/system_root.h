// Paths under a system root: "/" for the running system, a fixture tree in tests.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/path_resolver.h"
#include "platform/base/unique_fd.h"

namespace platform::linux_source {

// The most a sysfs attribute or a udev record may hold; a longer one is unreadable.
inline constexpr std::size_t kSystemFileLimit = 64 * 1024;

// The host path of an absolute path of the system under root; "." and ".." are taken
// as written, and ".." never climbs above root.
std::string UnderRoot(const std::string &root, std::string_view path);

// Resolves a path of the system under root, following its symbolic links as that
// system would: an absolute link target and ".." are taken inside root, never above it.
// Returns the host path, or nothing when a component does not exist.
std::optional<std::string> ResolveInsideRoot(const std::string &root, std::string_view path);

// ResolveInsideRoot for many paths under one root, which it holds open.
class RootResolver {
 public:
  explicit RootResolver(std::string root);
  const std::string &root() const { return root_; }
  std::optional<std::string> Resolve(std::string_view path);

  // What path names, resolved as Resolve does, opened as a path only: nothing waits on
  // it and no device is touched.
  Resolved Open(std::string_view path);
  // What path names, resolved as Resolve does, opened for reading without waiting;
  // nothing is read yet.
  Resolved OpenForReading(std::string_view path);
  // Whether path names something inside root.
  bool Exists(std::string_view path);
  // The whole text of the regular file path names, resolved as Resolve does, opened
  // without waiting and read as ReadSmallFile reads it; nothing when there is none, it
  // is no regular file, or it holds more than limit bytes.
  std::optional<std::string> ReadFile(std::string_view path, std::size_t limit);

 private:
  std::string root_;
  UniqueFd top_;
  std::string topPath_;  // top_ as /proc names it, once asked
};

// ResolveInsideRoot one component at a time in user space: what it does where the kernel
// cannot resolve a path inside a root in one call.
std::optional<std::string> WalkInsideRoot(const std::string &root, std::string_view path);

}  // namespace platform::linux_source
