// Paths under a system root: "/" for the running system, a fixture tree in tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/storage/unique_fd.h"

namespace platform::linux_source {

// The host path of an absolute path of the system under root; "." and ".." are taken
// as written, and ".." never climbs above root.
std::string UnderRoot(const std::string &root, std::string_view path);

// Resolves a path of the system under root, following its symbolic links as that
// system would: an absolute link target and ".." are taken inside root, never above it.
// Returns the host path, or nothing when a component does not exist.
std::optional<std::string> ResolveInsideRoot(const std::string &root, std::string_view path);

// ResolveInsideRoot for many paths under one root, which it holds open: the kernel
// resolves each path in one call where it can.
class RootResolver {
 public:
  explicit RootResolver(std::string root);
  const std::string &root() const { return root_; }
  std::optional<std::string> Resolve(std::string_view path);

 private:
  std::optional<std::optional<std::string>> ResolveInKernel(std::string_view path);

  std::string root_;
  storage::UniqueFd top_;
  std::optional<std::string> topPath_;  // root as /proc names it, once asked
};

// ResolveInsideRoot one component at a time in user space: what it does where the kernel
// cannot resolve a path inside a root in one call.
std::optional<std::string> WalkInsideRoot(const std::string &root, std::string_view path);

// The content of a small text file (at most 64 KiB read), or nothing when it cannot be
// read. Never blocks on a FIFO or a device.
std::optional<std::string> ReadSmallFile(const std::string &hostPath);

// The text without surrounding white space.
std::string_view Trimmed(std::string_view text);

}  // namespace platform::linux_source
