/*
 * Records the address of each C-heap block in one locked set; LocalFree frees only what it could
 * first erase from that set, and the set's size is the live count.
 */
#include "platform/base/heap_blocks.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "platform/base/last_error.h"
#include "platform/base/short_lock.h"

namespace {

platform::ShortLock blocksMutex;
std::unordered_set<void *> &LiveBlocks() {
  static std::unordered_set<void *> blocks;
  return blocks;
}

}  // namespace

HLOCAL LocalAlloc(UINT flags, std::size_t bytes) {
  // LPTR (0x40) passes; 0x41 leaves bit 0x1 set and is refused.
  if ((flags & ~LMEM_ZEROINIT) != 0) {
    return platform::FailWith(ERROR_INVALID_PARAMETER, nullptr);
  }
  // A block of 0 bytes is still a distinct block that LocalFree accepts.
  std::size_t size = bytes == 0 ? 1 : bytes;
  void *block = (flags & LMEM_ZEROINIT) != 0 ? std::calloc(1, size) : std::malloc(size);
  if (block == nullptr) {
    return platform::FailWith(ERROR_NOT_ENOUGH_MEMORY, nullptr);
  }
  try {
    std::lock_guard lock(blocksMutex);
    LiveBlocks().insert(block);
  } catch (...) {
    // The insert threw, so the block is unrecorded and LocalFree would refuse it later.
    std::free(block);
    return platform::FailWith(ERROR_NOT_ENOUGH_MEMORY, nullptr);
  }
  return block;
}

HLOCAL LocalFree(HLOCAL block) {
  if (block == nullptr) return nullptr;
  {
    std::lock_guard lock(blocksMutex);
    if (LiveBlocks().erase(block) == 0) {
      return platform::FailWith(ERROR_INVALID_HANDLE, block);
    }
  }
  // The entry goes first: once freed, the address may be handed to another thread, whose new entry
  // a later erase would remove.
  std::free(block);
  return nullptr;
}

namespace platform {

std::size_t LiveHeapBlockCount() {
  std::lock_guard lock(blocksMutex);
  return LiveBlocks().size();
}

}  // namespace platform
