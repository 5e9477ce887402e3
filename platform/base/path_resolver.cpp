#include "platform/base/path_resolver.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <optional>
#include <vector>

#include "platform/base/resource_shortage.h"
#include "platform/base/small_file.h"

namespace platform {

namespace {

constexpr int kMaxLinks = 40;  // as the kernel allows

constexpr Resolve kAsTheSystemWould = Resolve::kInRoot | Resolve::kReportPath;

// How often openat2 is asked again when it could not vouch for a ".." (a rename or a
// mount anywhere on the system while it resolved one) before the step-by-step walk
// resolves the path instead.
constexpr int kRetriesAfterRace = 8;

std::string ProcPathOf(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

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

Resolved Missing() {
  Resolved missing;
  missing.error = ENOENT;
  return missing;
}

// openat2, asked again while the kernel reports the race above.
long OpenAt2(int folder, const char *path, const open_how &how) {
  long fd = -1;
  for (int attempt = 0; attempt <= kRetriesAfterRace; ++attempt) {
    fd = ::syscall(SYS_openat2, folder, path, &how, sizeof how);
    if (fd >= 0 || errno != EAGAIN) break;
  }
  return fd;
}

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

std::string Joined(const std::vector<std::string> &names) {
  std::string path;
  for (const std::string &name : names) path += "/" + name;
  return path.empty() ? "/" : path;
}

std::optional<dev_t> DeviceOf(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return std::nullopt;
  return status.st_dev;
}

Resolved Refused(int error) {
  Resolved refused;
  refused.error = NoteShortage(error);
  return refused;
}

// The path reached, from the root, as /proc names both; nothing when /proc cannot tell.
std::optional<std::string> InsideOf(int root, int reached, std::string_view rootPath) {
  std::string top = rootPath.empty() ? PathOfDescriptor(root) : std::string(rootPath);
  std::string path = PathOfDescriptor(reached);
  if (top.empty() || path.empty()) return std::nullopt;
  if (top == "/") top.clear();
  if (path.compare(0, top.size(), top) != 0) return std::nullopt;
  std::string inside = path.substr(top.size());
  if (inside.empty()) return std::string("/");
  if (inside.front() != '/') return std::nullopt;
  return inside;
}

// The whole path in one call. The outer nothing means the kernel could not decide.
// The path relative to the folder it is resolved below: "." for the folder itself.
std::string RelativeOf(std::string_view path) {
  std::string relative;
  relative.reserve(path.size());
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) {
      if (!relative.empty()) relative += '/';
      relative.append(path.substr(start, end - start));
    }
    start = end + 1;
  }
  if (relative.empty()) relative = ".";
  return relative;
}

std::optional<Resolved> ResolveInKernel(int root, std::string_view path, int openFlags, Resolve flags,
                                        std::string_view rootPath) {
  std::string relative = RelativeOf(path);
  open_how how{};
  how.flags = static_cast<std::uint64_t>(openFlags | O_CLOEXEC);
  how.resolve = RESOLVE_NO_MAGICLINKS | (Has(flags, Resolve::kInRoot) ? RESOLVE_IN_ROOT : RESOLVE_BENEATH);
  if (Has(flags, Resolve::kNoLinks)) how.resolve |= RESOLVE_NO_SYMLINKS;
  if (Has(flags, Resolve::kNoMountCrossing)) how.resolve |= RESOLVE_NO_XDEV;
  long fd = OpenAt2(root, relative.c_str(), how);
  if (fd < 0) {
    if (errno == ENOENT) return Refused(ENOENT);
    return std::nullopt;
  }
  Resolved resolved;
  resolved.fd = UniqueFd(static_cast<int>(fd));
  // One mount can hold more than one device (subvolumes): the device must still match.
  if (Has(flags, Resolve::kNoMountCrossing) && DeviceOf(resolved.fd.get()) != DeviceOf(root)) return std::nullopt;
  if (Has(flags, Resolve::kReportPath)) {
    std::optional<std::string> inside = InsideOf(root, resolved.fd.get(), rootPath);
    if (!inside) return std::nullopt;
    resolved.inside = std::move(*inside);
  }
  return resolved;
}

// The rules of a path below the root's own sysfs, resolved from its /sys folder: no link
// and no other mount on the way, so that what it reaches lies on that sysfs.
constexpr std::uint64_t kOnSysfs = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV;

// The path below /sys of a path inside the root ("devices/a" for "/sys/devices/a"), or
// nothing for a path elsewhere and for /sys itself.
std::optional<std::string_view> BelowSys(std::string_view inside) {
  constexpr std::string_view kSys = "/sys/";
  if (inside.size() <= kSys.size() || inside.substr(0, kSys.size()) != kSys) return std::nullopt;
  return inside.substr(kSys.size());
}

// The path inside the root that a relative link target read in the folder at inside, a
// path with no link on it, leads to: each ".." that the target starts with takes the
// folder above, as the path reads, and the rest stays as written. Nothing where those
// would climb above the root.
std::optional<std::string> ClimbedFrom(std::string_view inside, std::string_view target) {
  std::string base = UnderRoot("/", inside);
  while (target == ".." || target.substr(0, 3) == "../") {
    if (base == "/") return std::nullopt;
    base.resize(base.rfind('/'));
    if (base.empty()) base = "/";
    target.remove_prefix(std::min<std::size_t>(target.size(), 3));
    while (!target.empty() && target.front() == '/') target.remove_prefix(1);
  }
  if (target.empty()) return base;
  return (base == "/" ? std::string() : base) + "/" + std::string(target);
}

// Whether path has no "." or ".." component.
bool HasNoDots(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

std::optional<std::string> LinkTarget(int link) {
  std::array<char, 4096> target{};
  ssize_t length = ::readlinkat(link, "", target.data(), target.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return std::nullopt;
  return std::string(target.data(), static_cast<std::size_t>(length));
}

// Found as a path only, and opened for reading through that path once it is known to be a
// plain file: opening a device node, or a FIFO, may act on what is behind it.
Resolved OpenedForReading(Resolved found, struct stat &status) {
  if (!found.fd) return found;
  if (::fstat(found.fd.get(), &status) != 0) return Refused(errno);
  if (!S_ISREG(status.st_mode)) return Refused(S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
  Resolved opened;
  opened.fd = Reopen(found.fd.get(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!opened.fd) opened.error = errno;
  return opened;
}

}  // namespace

// One component at a time: every component is opened as a path without following it,
// and a link's target is taken into the components still to come.
Resolved WalkBelow(int root, std::string_view path, int openFlags, Resolve flags) {
  std::optional<dev_t> device = DeviceOf(root);
  if (!device) return Refused(errno);
  std::vector<UniqueFd> folders;  // the folders reached below the root
  std::vector<std::string> names;
  std::deque<std::string> pending = Components(path);
  int links = 0;
  auto current = [&] { return folders.empty() ? root : folders.back().get(); };
  while (!pending.empty()) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      if (folders.empty()) {
        if (!Has(flags, Resolve::kInRoot)) return Refused(EXDEV);
        continue;
      }
      folders.pop_back();
      names.pop_back();
      continue;
    }
    UniqueFd next(::openat(current(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return Refused(errno);
    struct stat status {};
    if (::fstat(next.get(), &status) != 0) return Refused(errno);
    if (S_ISLNK(status.st_mode)) {
      if (Has(flags, Resolve::kNoLinks)) return Refused(ELOOP);
      if (++links > kMaxLinks) return Refused(ELOOP);
      std::optional<std::string> target = LinkTarget(next.get());
      if (!target) return Refused(ELOOP);
      if (target->front() == '/') {
        if (!Has(flags, Resolve::kInRoot)) return Refused(EXDEV);
        folders.clear();
        names.clear();
      }
      std::deque<std::string> targetParts = Components(*target);
      pending.insert(pending.begin(), targetParts.begin(), targetParts.end());
      continue;
    }
    if (Has(flags, Resolve::kNoMountCrossing) && status.st_dev != *device) return Refused(EXDEV);
    folders.push_back(std::move(next));
    names.push_back(std::move(part));
  }
  Resolved resolved;
  if (Has(flags, Resolve::kReportPath)) resolved.inside = Joined(names);
  // What was reached is opened again as asked, through its own path descriptor, so that
  // nothing can be swapped in between.
  int reached = current();
  struct stat status {};
  if (::fstat(reached, &status) != 0) return Refused(errno);
  if ((openFlags & O_DIRECTORY) != 0 && !S_ISDIR(status.st_mode)) return Refused(ENOTDIR);
  if ((openFlags & O_PATH) != 0) {
    resolved.fd = UniqueFd(::fcntl(reached, F_DUPFD_CLOEXEC, 0));
  } else if ((openFlags & O_DIRECTORY) != 0) {
    resolved.fd = UniqueFd(::openat(reached, ".", openFlags | O_CLOEXEC));
  } else {
    resolved.fd = Reopen(reached, openFlags);
  }
  if (!resolved.fd) return Refused(errno);
  return resolved;
}

Resolved ResolveBelow(int root, std::string_view path, int openFlags, Resolve flags, std::string_view rootPath) {
  if (std::optional<Resolved> resolved = ResolveInKernel(root, path, openFlags, flags, rootPath)) {
    return std::move(*resolved);
  }
  return WalkBelow(root, path, openFlags, flags);
}

std::string PathOfDescriptor(int fd) {
  std::array<char, 4096> path{};
  std::string link = ProcPathOf(fd);
  ssize_t length = ::readlink(link.c_str(), path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size() || path[0] != '/') return {};
  return std::string(path.data(), static_cast<std::size_t>(length));
}

UniqueFd Reopen(int fd, int openFlags) {
  UniqueFd reopened(::open(ProcPathOf(fd).c_str(), openFlags | O_CLOEXEC));
  if (!reopened) NoteShortage(errno);
  return reopened;
}

std::string HostPathBelow(int fd, const std::string &rootName) {
  std::string path = PathOfDescriptor(fd);
  if (path.empty()) return {};
  char *resolved = ::realpath(rootName.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string top = resolved;
  std::free(resolved);
  if (top != "/" && path.size() > top.size() && path.compare(0, top.size(), top) == 0 && path[top.size()] == '/') {
    return rootName + path.substr(top.size());
  }
  return path;
}

std::string UnderRoot(const std::string &root, std::string_view path) {
  // "." and ".." are taken here, so that no ".." climbs above root. The path inside root
  // is built a component at a time, a ".." taking the last one off again.
  std::string inside;
  inside.reserve(path.size() + 1);
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!inside.empty()) inside.resize(inside.rfind('/'));
      continue;
    }
    inside += '/';
    inside += part;
  }
  if (inside.empty()) inside = "/";
  if (WithoutTrailingSlashes(root).empty()) return inside;  // the root is "/"
  return HostPath(root, inside);
}

std::string InsideRoot(const std::string &root, const std::string &hostPath) {
  std::string base = UnderRoot(root, "/");
  if (base == "/") return hostPath;
  return hostPath.size() >= base.size() ? hostPath.substr(base.size()) : std::string("/");
}

RootResolver::RootResolver(std::string root)
    : root_(std::move(root)), top_(::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {
  if (!top_) NoteShortage(errno);
}

std::optional<std::string> RootResolver::Resolve(std::string_view path) {
  if (!top_) return std::nullopt;
  open_how how{};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long fd = OpenAt2(top_.get(), RelativeOf(path).c_str(), how);
  if (fd >= 0) {
    UniqueFd reached(static_cast<int>(fd));
    return UnderRoot(root_, path);
  }
  // A component missing before any link is missing whatever the links do.
  if (errno == ENOENT) return std::nullopt;
  return ResolveLink(path);
}

std::optional<std::string> RootResolver::ResolveLink(std::string_view path) {
  if (!top_) return std::nullopt;
  if (topPath_.empty()) topPath_ = PathOfDescriptor(top_.get());
  Resolved resolved = ResolveBelow(top_.get(), path, O_PATH, kAsTheSystemWould, topPath_);
  if (!resolved.fd) return std::nullopt;
  return HostPath(root_, resolved.inside);
}

std::optional<std::string> RootResolver::ResolveLinkIn(int folder, std::string_view inside, std::string_view name,
                                                       UniqueFd *reached, bool *onSysfs) {
  if (onSysfs != nullptr) *onSysfs = false;
  if (!top_) return std::nullopt;
  std::string file(name);
  std::string whole = std::string(inside) + "/" + file;
  std::array<char, 4096> target{};
  ssize_t length = ::readlinkat(folder, file.c_str(), target.data(), target.size());
  // Nothing of that name in the folder: the whole path names nothing either.
  if (length < 0 && errno == ENOENT) return std::nullopt;
  if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return ResolveLink(whole);
  // The target as the system follows it, from the root when it is absolute, else from the
  // folder, every component handed to the kernel as written: a link anywhere on the way is
  // refused, also one that a ".." after it would step back out of.
  std::string_view text(target.data(), static_cast<std::size_t>(length));
  std::string leads = text.front() == '/' ? std::string(text) : std::string(inside) + "/" + std::string(text);
  // On the root's sysfs, the ".." that the target starts with are taken from the
  // folder's own path; the rest is handed to the kernel as written.
  std::optional<std::string> climbed = text.front() == '/' ? std::string(text) : ClimbedFrom(inside, text);
  std::optional<std::string_view> below = climbed ? BelowSys(*climbed) : std::nullopt;
  if (below && Sysfs() >= 0) {
    open_how onSys{};
    onSys.flags = O_PATH | O_CLOEXEC;
    onSys.resolve = kOnSysfs;
    long fd = OpenAt2(Sysfs(), RelativeOf(*below).c_str(), onSys);
    if (fd >= 0) {
      UniqueFd found(static_cast<int>(fd));
      if (reached != nullptr) *reached = std::move(found);
      if (onSysfs != nullptr) *onSysfs = true;
      return UnderRoot(root_, leads);
    }
    // A component missing before any link or other mount is missing whatever they do;
    // past one, the rules below take the path.
    if (errno == ENOENT) return std::nullopt;
  }
  open_how how{};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long fd = OpenAt2(top_.get(), RelativeOf(leads).c_str(), how);
  if (fd < 0) {
    // A component missing before any link is missing whatever the links do.
    if (errno == ENOENT) return std::nullopt;
    return ResolveLink(whole);
  }
  UniqueFd found(static_cast<int>(fd));
  if (reached != nullptr) *reached = std::move(found);
  // With no link on the way, each ".." took the folder above, as the path reads.
  return UnderRoot(root_, leads);
}

std::optional<std::string> RootResolver::ResolveSysfsLink(std::string_view inside, std::string_view name) {
  std::string whole = std::string(inside) + "/" + std::string(name);
  std::optional<std::string_view> below = BelowSys(whole);
  if (!below || Sysfs() < 0) return ResolveLink(whole);
  std::array<char, 4096> target{};
  ssize_t length = ::readlinkat(Sysfs(), RelativeOf(*below).c_str(), target.data(), target.size());
  if (length < 0 && errno == ENOENT) return std::nullopt;
  if (length <= 0 || static_cast<std::size_t>(length) >= target.size() || target[0] == '/') return ResolveLink(whole);
  // sysfs makes a link's target of ".." to the folder both lie in and the names down
  // from there; any other form goes by the kernel's resolution.
  std::optional<std::string> leads =
      ClimbedFrom(inside, std::string_view(target.data(), static_cast<std::size_t>(length)));
  if (!leads || !BelowSys(*leads) || !HasNoDots(*leads)) return ResolveLink(whole);
  return UnderRoot(root_, *leads);
}

bool RootResolver::OnSysfs(std::string_view inside) {
  return (inside == "/sys" || BelowSys(inside)) && Sysfs() >= 0;
}

int RootResolver::Sysfs() {
  if (!sysfsAsked_ && top_) {
    sysfsAsked_ = true;
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd = OpenAt2(top_.get(), "sys", how);
    if (fd >= 0) {
      UniqueFd sys(static_cast<int>(fd));
      struct statfs kind {};
      if (::fstatfs(sys.get(), &kind) == 0 && kind.f_type == SYSFS_MAGIC) sysfs_ = std::move(sys);
    }
  }
  return sysfs_.get();
}

UniqueFd RootResolver::OpenFolder(std::string_view path) {
  if (!top_) return UniqueFd();
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long fd = OpenAt2(top_.get(), RelativeOf(path).c_str(), how);
  return UniqueFd(fd < 0 ? -1 : static_cast<int>(fd));
}

bool RootResolver::ExistsIn(int folder, std::string_view inside, std::string_view name) {
  std::string file(name);
  struct stat status {};
  if (::fstatat(folder, file.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISLNK(status.st_mode)) return true;
  } else if (errno == ENOENT) {
    return false;
  }
  // A link, or what the folder cannot tell, is left to the whole path's rules.
  return Exists(std::string(inside) + "/" + file);
}

Resolved RootResolver::Open(std::string_view path) {
  if (!top_) return Missing();
  return ResolveBelow(top_.get(), path, O_PATH, Resolve::kInRoot);
}

bool RootResolver::Exists(std::string_view path) {
  return static_cast<bool>(Open(path).fd);
}

Resolved RootResolver::OpenForReading(std::string_view path, struct stat *status) {
  struct stat found {};
  Resolved opened = OpenedForReading(Open(path), found);
  if (status != nullptr) *status = found;
  return opened;
}

std::optional<std::string> RootResolver::ReadFile(std::string_view path, std::size_t limit) {
  if (std::optional<std::string_view> below = BelowSys(path); below && Sysfs() >= 0) {
    open_how how{};
    how.flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    how.resolve = kOnSysfs;
    long fd = OpenAt2(Sysfs(), RelativeOf(*below).c_str(), how);
    if (fd >= 0) {
      UniqueFd file(static_cast<int>(fd));
      return ReadSysfsAttribute(file.get(), limit);
    }
    // A component missing before any link or other mount is missing whatever they do;
    // past one, the path is opened as any other.
    if (errno == ENOENT) return std::nullopt;
  }
  struct stat status {};
  Resolved file = OpenedForReading(Open(path), status);
  if (!file.fd) return std::nullopt;
  return ReadSmallFile(file.fd.get(), status, limit);
}

std::optional<std::string> RootResolver::ReadFileIn(int folder, std::string_view inside, std::string_view name,
                                                    std::size_t limit) {
  if (OnSysfs(inside)) return ReadFile(std::string(inside) + "/" + std::string(name), limit);
  // A name of the folder itself, no link, is the object the whole path reaches; a link,
  // or anything else the kernel refuses here, is left to the whole path's rules.
  open_how how{};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  std::string file(name);
  long fd = OpenAt2(folder, file.c_str(), how);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    return ReadFile(std::string(inside) + "/" + file, limit);
  }
  Resolved found;
  found.fd = UniqueFd(static_cast<int>(fd));
  struct stat status {};
  Resolved opened = OpenedForReading(std::move(found), status);
  if (!opened.fd) return std::nullopt;
  return ReadSmallFile(opened.fd.get(), status, limit);
}

}  // namespace platform
