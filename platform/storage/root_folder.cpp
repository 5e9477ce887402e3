#include "platform/storage/root_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

RootFolder::Lease RootFolder::Lend(std::shared_ptr<const RootFolder> root) {
  if (!root || !*root || !root->readable_) return Lease();
  if (root->lent_.exchange(true, std::memory_order_acquire)) return Lease();
  // A listing of the root reports it from its first entry; the usual single listing
  // finds the descriptor there already.
  if (root->read_ && ::lseek(root->get(), 0, SEEK_SET) != 0) {
    root->lent_.store(false, std::memory_order_release);
    return Lease();
  }
  root->read_ = true;
  return Lease(std::move(root));
}

void RootFolder::Lease::Return() {
  if (!root_) return;
  root_->lent_.store(false, std::memory_order_release);
  root_.reset();
}

UniqueFd RootFolder::OpenToList(int at, const char *path) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  UniqueFd fd(::openat(at, path, kFlags | O_NOATIME));
  if (!fd && errno == EPERM) fd = UniqueFd(::openat(at, path, kFlags));
  return fd;
}

}  // namespace platform
