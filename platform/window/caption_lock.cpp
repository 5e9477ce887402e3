#include "platform/window/caption_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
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

std::optional<CaptionLock> CaptionLock::Take(std::u16string_view caption) {
  if (caption.empty()) return std::nullopt;
  UniqueFd folder = OpenLockFolder();
  if (!folder) return std::nullopt;
  UniqueFd file(
      ::openat(folder.get(), CaptionLockName(caption).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file || !IsOwnFile(file.get())) return std::nullopt;
  struct flock hold = WholeFile(F_RDLCK);
  if (::fcntl(file.get(), F_OFD_SETLK, &hold) != 0) return std::nullopt;
  return CaptionLock(std::move(file));
}

}  // namespace platform::window
