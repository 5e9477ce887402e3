// Live heap bytes of the process and their peak, counted on every malloc and free.
#pragma once

#include <cstdint>

namespace bench {

// Starts a new peak at the bytes live now and returns them.
std::int64_t ResetHeapPeak();
// The most bytes live at once since the last reset.
std::int64_t HeapPeak();

}  // namespace bench
