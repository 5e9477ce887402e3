#include "platform/window/caption_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <utility>

#include "platform/base/wide_text.h"

namespace platform::window {

namespace {

constexpr const char *kFolderName = "memvista";
constexpr std::size_t kLongestHexName = 200;  // file names end at 255 bytes

// A folder is safe for the locks when it is a directory of the user's own that neither
// the group nor others may write to. It is opened without following a final symbolic
// link, so this is the lstat answer, taken on the folder actually opened.
bool IsSafeFolder(int descriptor) {
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) return false;
  return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool IsOwnFile(int descriptor) {
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) return false;
  return S_ISREG(status.st_mode) && status.st_uid == ::geteuid();
}

bool IsOwnFifo(int descriptor) {
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) return false;
  return S_ISFIFO(status.st_mode) && status.st_uid == ::geteuid();
}

// The captions this process has reserved, with the descriptor that holds each one's
// exclusive lock: the table of titles claimed for windows still to come.
std::map<std::u16string, UniqueFd, std::less<>> &Reservations() {
  static std::map<std::u16string, UniqueFd, std::less<>> reserved;
  return reserved;
}

// The request pipe's name beside the lock file.
std::string FrontRequestName(std::u16string_view caption) {
  std::string name = CaptionLockName(caption);
  return name.substr(0, name.size() - std::string_view(".lock").size()) + ".front";
}

// The holder's end of the request pipe, made when missing. It is opened for reading and
// writing, so that it never reports an end when a requester closes its end.
UniqueFd OpenFrontRequests(int folder, std::u16string_view caption) {
  std::string name = FrontRequestName(caption);
  if (::mkfifoat(folder, name.c_str(), 0600) != 0 && errno != EEXIST) return UniqueFd();
  UniqueFd pipe(::openat(folder, name.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!pipe || !IsOwnFifo(pipe.get())) return UniqueFd();
  return pipe;
}

// The lock folder, opened. Without XDG_RUNTIME_DIR there is no folder private to the
// user and windows of other programs are simply not seen: a shared folder such as /tmp
// would let anyone plant or hold the locks.
UniqueFd OpenLockFolder() {
  const char *runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') return UniqueFd();
  UniqueFd base(::open(runtime, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!base || !IsSafeFolder(base.get())) return UniqueFd();
  if (::mkdirat(base.get(), kFolderName, 0700) != 0 && errno != EEXIST) return UniqueFd();
  UniqueFd folder(::openat(base.get(), kFolderName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder || !IsSafeFolder(folder.get())) return UniqueFd();
  return folder;
}

// Holders take a shared open-file-description lock on the whole file; such a lock goes
// with the last descriptor of its open file, so also when the process dies.
struct flock WholeFile(short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = 0;
  range.l_len = 0;
  return range;
}

}  // namespace

std::optional<std::string> CaptionLockFolder() {
  UniqueFd folder = OpenLockFolder();
  if (!folder) return std::nullopt;
  return std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + kFolderName;
}

std::string CaptionLockName(std::u16string_view caption) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string bytes = WideToBytes(caption);
  std::string name;
  if (bytes.size() * 2 <= kLongestHexName) {
    name = "c-";
    for (unsigned char byte : bytes) {
      name += kDigits[byte >> 4];
      name += kDigits[byte & 0xF];
    }
  } else {
    std::uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a
    for (unsigned char byte : bytes) {
      hash ^= byte;
      hash *= 0x100000001b3ULL;
    }
    name = "h-";
    for (int shift = 60; shift >= 0; shift -= 4) name += kDigits[(hash >> shift) & 0xF];
  }
  return name + ".lock";
}

bool CaptionIsHeld(std::u16string_view caption) {
  if (caption.empty()) return false;
  UniqueFd folder = OpenLockFolder();
  if (!folder) return false;
  // Without O_NONBLOCK, a FIFO under the lock's name would stop the open until a writer came.
  UniqueFd file(
      ::openat(folder.get(), CaptionLockName(caption).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file || !IsOwnFile(file.get())) return false;
  // Ask whether an exclusive lock could be placed, without placing one: a probe that
  // took the lock would make two programs that look at the same time see each other.
  struct flock probe = WholeFile(F_WRLCK);
  if (::fcntl(file.get(), F_OFD_GETLK, &probe) != 0) return false;
  return probe.l_type != F_UNLCK;
}

CaptionClaim ReserveCaption(std::u16string_view caption) {
  if (caption.empty()) return CaptionClaim::kUnavailable;
  if (Reservations().count(caption) != 0) return CaptionClaim::kReserved;
  UniqueFd folder = OpenLockFolder();
  if (!folder) return CaptionClaim::kUnavailable;
  UniqueFd file(
      ::openat(folder.get(), CaptionLockName(caption).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file || !IsOwnFile(file.get())) return CaptionClaim::kUnavailable;
  // Placing the exclusive lock is the look and the claim at once: it fails while any
  // holder's shared lock or another reservation stands.
  struct flock claim = WholeFile(F_WRLCK);
  if (::fcntl(file.get(), F_OFD_SETLK, &claim) != 0) {
    return errno == EAGAIN || errno == EACCES ? CaptionClaim::kHeldElsewhere : CaptionClaim::kUnavailable;
  }
  Reservations().emplace(std::u16string(caption), std::move(file));
  return CaptionClaim::kReserved;
}

std::optional<CaptionLock> CaptionLock::Take(std::u16string_view caption) {
  if (caption.empty()) return std::nullopt;
  UniqueFd folder = OpenLockFolder();
  if (!folder) return std::nullopt;
  struct flock hold = WholeFile(F_RDLCK);
  UniqueFd file;
  auto reserved = Reservations().find(caption);
  if (reserved != Reservations().end()) {
    // The exclusive lock becomes a shared one on the same open file, with no moment
    // between in which the caption is free.
    file = std::move(reserved->second);
    Reservations().erase(reserved);
  } else {
    file = UniqueFd(
        ::openat(folder.get(), CaptionLockName(caption).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file || !IsOwnFile(file.get())) return std::nullopt;
  }
  if (::fcntl(file.get(), F_OFD_SETLK, &hold) != 0) return std::nullopt;
  return CaptionLock(std::move(file), OpenFrontRequests(folder.get(), caption));
}

bool AskToFront(std::u16string_view caption, std::string_view activationToken) {
  if (caption.empty() || activationToken.size() > kLongestToken ||
      activationToken.find('\n') != std::string_view::npos) {
    return false;
  }
  UniqueFd folder = OpenLockFolder();
  if (!folder) return false;
  // Without a listener the open fails (ENXIO) instead of waiting for one.
  UniqueFd pipe(
      ::openat(folder.get(), FrontRequestName(caption).c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!pipe || !IsOwnFifo(pipe.get())) return false;
  // One write of less than PIPE_BUF bytes: requests never mix.
  std::string request = "front ";
  request += activationToken;
  request += '\n';
  return ::write(pipe.get(), request.data(), request.size()) == static_cast<ssize_t>(request.size());
}

std::vector<std::string> ReadFrontRequests(int descriptor) {
  std::vector<std::string> tokens;
  std::string pending;
  char chunk[4096];
  for (;;) {
    ssize_t got = ::read(descriptor, chunk, sizeof chunk);
    if (got <= 0) break;
    pending.append(chunk, static_cast<std::size_t>(got));
  }
  std::string_view rest(pending);
  constexpr std::string_view kVerb = "front ";
  for (std::size_t newline = rest.find('\n'); newline != std::string_view::npos; newline = rest.find('\n')) {
    std::string_view line = rest.substr(0, newline);
    rest.remove_prefix(newline + 1);
    if (line.substr(0, kVerb.size()) == kVerb && line.size() - kVerb.size() <= kLongestToken) {
      tokens.emplace_back(line.substr(kVerb.size()));
    }
  }
  return tokens;
}

}  // namespace platform::window
