#include "report/kept_root_source.h"

#include <utility>

namespace report {

void KeptRootSource::LetGo() {
  if (!keeping_.exchange(false, std::memory_order_relaxed)) return;
  std::shared_ptr<const platform::RootFolder> gone;  // closed once the lock is given up
  std::lock_guard lock(mutex_);
  gone = std::exchange(kept_, nullptr);
}

platform::CardRootFolder KeptRootSource::OpenRoot(const platform::CardEntry &card) {
  platform::CardRootFolder folder = inner_->OpenRoot(card);
  if (!keeping_.load(std::memory_order_relaxed)) return folder;
  std::shared_ptr<const platform::RootFolder> gone;
  std::lock_guard lock(mutex_);
  // A LetGo() meanwhile has the last word.
  if (keeping_.load(std::memory_order_relaxed)) gone = std::exchange(kept_, folder.fd);
  return folder;
}

}  // namespace report
