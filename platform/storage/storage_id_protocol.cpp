// The two-step answer to IOCTL_DISK_GET_STORAGEID over a complete record.
#include <algorithm>
#include <cstring>

#include "platform/storage/card_source.h"

namespace platform {

DriverAnswer AnswerStorageIdRequest(std::span<const BYTE> record, std::span<BYTE> out) {
  if (out.size() < record.size()) {
    // The header, as far as it fits, tells the caller the size of the whole record.
    std::size_t header = std::min({out.size(), record.size(), sizeof(STORAGE_IDENTIFICATION)});
    if (header > 0) std::memcpy(out.data(), record.data(), header);
    return DriverAnswer{FALSE, ERROR_INSUFFICIENT_BUFFER, 0};
  }
  if (!record.empty()) std::memcpy(out.data(), record.data(), record.size());
  return DriverAnswer{TRUE, ERROR_SUCCESS, static_cast<DWORD>(record.size())};
}

}  // namespace platform
