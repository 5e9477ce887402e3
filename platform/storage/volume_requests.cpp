// DeviceIoControl: a device request to the block driver of an open volume, answered by
// the card source.
#include <algorithm>

#include "platform/storage/handle_table.h"
#include "platform/storage_api.h"

BOOL DeviceIoControl(HANDLE device, DWORD code, void * /*in*/, DWORD /*inSize*/, void *out, DWORD outSize,
                     DWORD *returned, void * /*overlapped*/) {
  auto volume = platform::storage::LookUpHandle<platform::storage::OpenVolume>(device);
  if (!volume) {
    return platform::FailWith(ERROR_INVALID_HANDLE, FALSE);
  }
  if (out == nullptr && outSize != 0) {
    return platform::FailWith(ERROR_INVALID_PARAMETER, FALSE);
  }
  std::span<BYTE> block(static_cast<BYTE *>(out), out == nullptr ? 0 : outSize);
  platform::DriverAnswer answer = platform::CurrentCardSource().DeviceRequest(*volume->card, code, block);
  // The driver never reports more bytes than the caller's block holds.
  if (returned != nullptr) *returned = std::min(answer.returned, outSize);
  if (answer.result == FALSE) return platform::FailWith(answer.lastError, FALSE);
  return answer.result;
}
