// A card's root folder as the storage core holds it while the card is read: one
// descriptor that everything about the card is asked from, opened so that the root's
// own listing can read through it where the folder may be read.
#pragma once

#include <atomic>
#include <memory>
#include <utility>

#include "platform/base/unique_fd.h"

namespace platform {

class RootFolder {
 public:
  // fd: the folder, opened for reading its entries when readable, else as a path.
  RootFolder(UniqueFd fd, bool readable) : fd_(std::move(fd)), readable_(readable) {}
  RootFolder(const RootFolder &) = delete;
  RootFolder &operator=(const RootFolder &) = delete;

  int get() const { return fd_.get(); }
  explicit operator bool() const { return static_cast<bool>(fd_); }
  bool readable() const { return readable_; }

  // The root's descriptor lent to one listing of the root, which reads its entries
  // through it; handed back to the root when the lease goes. An empty lease lends
  // nothing.
  class Lease {
   public:
    Lease() = default;
    ~Lease() { Return(); }
    Lease(Lease &&other) noexcept : root_(std::move(other.root_)) {}
    Lease &operator=(Lease &&other) noexcept {
      if (this != &other) {
        Return();
        root_ = std::move(other.root_);
      }
      return *this;
    }
    Lease(const Lease &) = delete;
    Lease &operator=(const Lease &) = delete;

    int get() const { return root_ ? root_->get() : -1; }
    explicit operator bool() const { return root_ != nullptr; }

   private:
    friend class RootFolder;
    explicit Lease(std::shared_ptr<const RootFolder> root) : root_(std::move(root)) {}
    void Return();

    std::shared_ptr<const RootFolder> root_;
  };

  // Lends the root's descriptor when it is readable and no other listing reads through
  // it now, at the folder's first entry (a descriptor that a listing read before is
  // rewound first); an empty lease otherwise, and the caller opens the folder again.
  // Two threads may ask at once: one of them gets it.
  static Lease Lend(std::shared_ptr<const RootFolder> root);

  // Opens the folder path names (from the folder at, as openat does) for reading its
  // entries, leaving its access time as it is where the kernel grants that to the caller
  // (the folder's owner, or CAP_FOWNER) and reading it as usual where it refuses. Invalid,
  // with errno, when the folder cannot be opened so.
  static UniqueFd OpenToList(int at, const char *path);

 private:
  UniqueFd fd_;
  bool readable_ = false;
  mutable std::atomic<bool> lent_{false};
  // Whether a listing read through the descriptor: its place is then past the first
  // entry. Only the holder of the lease touches it.
  mutable bool read_ = false;
};

}  // namespace platform
