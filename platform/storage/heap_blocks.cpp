// Heap blocks: LocalAlloc and LocalFree over the C heap. Only blocks that LocalAlloc
// handed out are released; any other pointer is refused and left alone.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "platform/card_source.h"
#include "platform/storage_api.h"

namespace {

std::mutex blocksMutex;
std::unordered_set<void *> &LiveBlocks() {
  static std::unordered_set<void *> blocks;
  return blocks;
}

}  // namespace

HLOCAL LocalAlloc(UINT flags, std::size_t bytes) {
  if ((flags & ~LMEM_ZEROINIT) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A block of 0 bytes is still a distinct block that LocalFree accepts.
  std::size_t size = bytes == 0 ? 1 : bytes;
  void *block = (flags & LMEM_ZEROINIT) != 0 ? std::calloc(1, size) : std::malloc(size);
  if (block == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  try {
    std::lock_guard lock(blocksMutex);
    LiveBlocks().insert(block);
  } catch (...) {
    std::free(block);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return block;
}

HLOCAL LocalFree(HLOCAL block) {
  if (block == nullptr) return nullptr;
  {
    std::lock_guard lock(blocksMutex);
    if (LiveBlocks().erase(block) == 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return block;
    }
  }
  std::free(block);
  return nullptr;
}

namespace platform {

std::size_t LiveHeapBlockCount() {
  std::lock_guard lock(blocksMutex);
  return LiveBlocks().size();
}

}  // namespace platform
