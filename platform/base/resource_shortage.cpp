#include "platform/base/resource_shortage.h"

#include <atomic>
#include <cerrno>

namespace platform {

namespace {

// The process's one record of a shortage: the first one stays.
std::atomic<int> first{0};

}  // namespace

int NoteShortage(int error) {
  if (error == EMFILE || error == ENFILE || error == ENOMEM) {
    int none = 0;
    first.compare_exchange_strong(none, error);
  }
  return error;
}

int FirstShortage() {
  return first.load();
}

}  // namespace platform
