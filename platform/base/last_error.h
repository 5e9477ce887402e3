// The last error of the calling thread: every platform call that fails sets it, and
// nothing else changes it.
#pragma once

#include "platform/base/win_types.h"

DWORD GetLastError();
void SetLastError(DWORD error);

namespace platform {

// How a platform call fails: it sets the last error and gives back its failure value.
template <typename T>
T FailWith(DWORD error, T failure) {
  SetLastError(error);
  return failure;
}

}  // namespace platform
