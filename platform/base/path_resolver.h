// Paths under a root folder: the one way the platform opens what lies below a card's
// folder or below a system root, so that no path, and no symbolic link on it, leads out
// of the root it is resolved in; the host paths of what is reached there; and the
// descriptors opened again, or named, through /proc.
//
// The kernel resolves a whole path in one openat2 call where it can; where it cannot (an
// old kernel, a refusal the step-by-step walk may judge otherwise), the walk resolves it
// one component at a time by the same rules. A component that does not exist is missing
// for both, so the walk never runs for it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/unique_fd.h"

struct stat;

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

// What a descriptor (a path descriptor too) stands for, opened again with openFlags
// (O_CLOEXEC is always added) through /proc, so that nothing can be swapped in between.
UniqueFd Reopen(int fd, int openFlags);

// The path a descriptor stands for, named from the folder rootName (a host path, as the
// caller names it) when it lies below that folder, else as /proc names it; "" when /proc
// cannot tell.
std::string HostPathBelow(int fd, const std::string &rootName);

// The host path of an absolute path of the system under root; "." and ".." are taken
// as written, and ".." never climbs above root.
std::string UnderRoot(const std::string &root, std::string_view path);

// The path inside root of a host path below it, starting with '/'.
std::string InsideRoot(const std::string &root, const std::string &hostPath);

// Paths of the system under one root ("/" for the running system, a fixture tree in
// tests), resolved as that system resolves them: an absolute link target and ".." are
// taken inside root, never above it. The root is held open while the resolver lives.
class RootResolver {
 public:
  explicit RootResolver(std::string root);
  const std::string &root() const { return root_; }

  // The host path that path names, or nothing when a component does not exist. A path
  // with no link on it names itself: the kernel's refusal of every link on the way is
  // the check, and the name of what it reached is not asked of /proc.
  std::optional<std::string> Resolve(std::string_view path);
  // The same for a path that is expected to lead through a link (as sysfs's block
  // devices and device folders do): the path the kernel reached, as /proc names it.
  std::optional<std::string> ResolveLink(std::string_view path);
  // What ResolveLink(inside + "/" + name) gives for a name in folder, a path descriptor
  // of the folder at inside, a path with no link on it (as those Resolve and OpenFolder
  // reach): the link's target is read there, and where the path it leads to has no link
  // on it either, the kernel's refusal of every link on the way is the check, and
  // nothing is asked of /proc. reached, when given, learns a path descriptor of what the
  // path names; onSysfs, when given, learns whether that was reached on the root's own
  // sysfs (OnSysfs), from its /sys with no link and no other mount on the way, which then
  // holds for every folder on that way down from /sys too.
  std::optional<std::string> ResolveLinkIn(int folder, std::string_view inside, std::string_view name,
                                           UniqueFd *reached = nullptr, bool *onSysfs = nullptr);
  // What ResolveLink(inside + "/" + name) gives for a link of sysfs in the folder at
  // inside, a folder that ResolveLinkIn reached on the root's sysfs or one on the way to
  // it: the link is read in its folder and its target, relative as sysfs makes every
  // link, taken from the folder's own path, which has no link on it; a target that does
  // not lie below /sys, and a name that is no such link, go by ResolveLink's rules.
  std::optional<std::string> ResolveSysfsLink(std::string_view inside, std::string_view name);
  // Whether the files of the folder at inside (a path inside the root) lie below the
  // root's /sys and that /sys is a sysfs, where no FIFO, device node or other special
  // file exists: ReadFile and ReadFileIn open such a file for reading at once, resolved
  // from /sys with no link and no other mount on the way, and take any other path by
  // their own rules.
  bool OnSysfs(std::string_view inside);
  // The folder path names, a path with no link on it, opened as a path only; invalid
  // when there is a link on the path or it names no folder.
  UniqueFd OpenFolder(std::string_view path);
  // What Exists(inside + "/" + name) tells, for a name in folder, a path descriptor of the
  // folder at inside: a name that is no link is looked up in the folder alone.
  bool ExistsIn(int folder, std::string_view inside, std::string_view name);
  // What path names opened as a path only: nothing waits on it and no device is touched.
  Resolved Open(std::string_view path);
  // What path names opened for reading without waiting; nothing is read yet. status,
  // when given, learns the status of the file opened.
  Resolved OpenForReading(std::string_view path, struct stat *status = nullptr);
  // Whether path names something inside root.
  bool Exists(std::string_view path);
  // The whole text of the regular file path names, opened without waiting and read as
  // ReadSmallFile reads it; nothing when there is none, it is no regular file, or it
  // holds more than limit bytes.
  std::optional<std::string> ReadFile(std::string_view path, std::size_t limit);
  // What ReadFile(inside + "/" + name, limit) gives, for the file name (one component)
  // of folder, a path descriptor of the folder at inside that this resolver opened: a
  // name that is no link is opened relative to the folder, without resolving its path
  // again.
  std::optional<std::string> ReadFileIn(int folder, std::string_view inside, std::string_view name, std::size_t limit);

 private:
  // The root's /sys as a path descriptor when its file system is sysfs (asked once), else
  // -1.
  int Sysfs();

  std::string root_;
  UniqueFd top_;
  std::string topPath_;  // top_ as /proc names it, once asked
  bool sysfsAsked_ = false;
  UniqueFd sysfs_;  // the root's /sys, where it is a sysfs
};

}  // namespace platform
