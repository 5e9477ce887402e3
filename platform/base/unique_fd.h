// Owners of a file descriptor and of a directory stream: the one way the platform holds
// either, closed when the owner goes.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <utility>

namespace platform {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd &operator=(UniqueFd &&other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd &) = delete;
  UniqueFd &operator=(const UniqueFd &) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

class DirStream {
 public:
  DirStream() = default;
  explicit DirStream(DIR *dir) : dir_(dir) {}
  ~DirStream() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  DirStream(DirStream &&other) noexcept : dir_(std::exchange(other.dir_, nullptr)) {}
  DirStream &operator=(DirStream &&other) noexcept {
    if (this != &other) {
      if (dir_ != nullptr) ::closedir(dir_);
      dir_ = std::exchange(other.dir_, nullptr);
    }
    return *this;
  }
  DirStream(const DirStream &) = delete;
  DirStream &operator=(const DirStream &) = delete;

  DIR *get() const { return dir_; }
  explicit operator bool() const { return dir_ != nullptr; }

 private:
  DIR *dir_ = nullptr;
};

}  // namespace platform
