// Heap blocks: LocalAlloc and LocalFree over the C heap. Only blocks that LocalAlloc
// handed out are released; any other pointer is refused and left alone. The table of
// live blocks takes a lock, so blocks may be taken and given back on any thread.
#pragma once

#include <cstddef>

#include "platform/base/win_types.h"

constexpr UINT LMEM_FIXED = 0x0;
constexpr UINT LMEM_ZEROINIT = 0x40;
constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;
HLOCAL LocalAlloc(UINT flags, std::size_t bytes);
HLOCAL LocalFree(HLOCAL block);  // null when the block was released

namespace platform {

// The blocks handed out and not yet released, for tests that check nothing is left.
std::size_t LiveHeapBlockCount();

}  // namespace platform
