// Paths resolved inside a root folder: the one way the platform opens what lies below a
// card's folder or below a system root, so that no path, and no symbolic link on it,
// leads out of the root it is resolved in.
//
// The kernel resolves a whole path in one openat2 call where it can; where it cannot (an
// old kernel, a refusal the step-by-step walk may judge otherwise), the walk resolves it
// one component at a time by the same rules. A component that does not exist is missing
// for both, so the walk never runs for it.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/unique_fd.h"

namespace platform {

enum class Resolve : unsigned {
  kBeneath = 0,                // ".." above the root or an absolute link fails with EXDEV
  kInRoot = 1U << 0,           // ".." at the root stays there; an absolute link starts at the root
  kNoLinks = 1U << 1,          // a symbolic link on the path fails with ELOOP
  kNoMountCrossing = 1U << 2,  // every component lies on the root's device, else EXDEV
  kReportPath = 1U << 3        // fill Resolved::inside
};

constexpr Resolve operator|(Resolve a, Resolve b) {
  return static_cast<Resolve>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool Has(Resolve flags, Resolve flag) {
  return (static_cast<unsigned>(flags) & static_cast<unsigned>(flag)) != 0;
}

struct Resolved {
  UniqueFd fd;         // the path's object, opened with the caller's open flags
  std::string inside;  // with kReportPath, the path reached from the root: "/a/b", "/" for the root
  int error = 0;       // errno of the refusal when fd is not valid
};

// Resolves path (components separated by '/'; a leading '/' or none both start at root)
// below the folder root and opens what it names with openFlags (O_PATH, O_RDONLY |
// O_DIRECTORY, ...; O_CLOEXEC is always added). A final symbolic link is followed as the
// flags allow. The empty path names the root itself. A caller that resolves many paths
// below one root may pass rootPath, the root's PathOfDescriptor, for kReportPath.
Resolved ResolveBelow(int root, std::string_view path, int openFlags, Resolve flags, std::string_view rootPath = {});

// What ResolveBelow does where the kernel cannot: the same rules, one component at a
// time in user space.
Resolved WalkBelow(int root, std::string_view path, int openFlags, Resolve flags);

// The path a descriptor stands for, as /proc names it; empty without /proc.
std::string PathOfDescriptor(int fd);

}  // namespace platform
