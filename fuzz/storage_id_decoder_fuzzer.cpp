// Feeds the storage identification decoder any record of any delivered length.
//
// Input: a 4-byte little-endian word, then the record's bytes. The word's low 31 bits
// choose how many of those bytes were delivered (modulo their count + 1), its top bit the
// language. The delivered bytes are copied into a heap block of exactly their size, so
// any read past them is caught by the address sanitizer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cardinfo/app_values.h"
#include "cardinfo/storage_id_decoder.h"
#include "resources/string_table.h"

namespace {

constexpr WCHAR kGuard = 0xBEEF;
constexpr int kSlack = 8;

// The text must be terminated within 30 characters, and nothing may be written past its
// buffer.
void CheckText(const WCHAR *text) {
  for (int i = kIdTextSize; i < kIdTextSize + kSlack; ++i) {
    if (text[i] != kGuard) std::abort();
  }
  int length = 0;
  while (length < kIdTextSize && text[length] != 0) ++length;
  if (length > 30) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 4) return 0;
  std::uint32_t word = static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
                       static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24;
  std::size_t available = size - 4;
  std::size_t length = (word & 0x7FFFFFFFu) % (available + 1);

  auto record = std::make_unique<BYTE[]>(length);
  if (length > 0) std::memcpy(record.get(), data + 4, length);
  UseGerman = static_cast<BYTE>(word >> 31);

  WCHAR manufacturer[kIdTextSize + kSlack];
  WCHAR cardId[kIdTextSize + kSlack];
  for (int i = 0; i < kIdTextSize + kSlack; ++i) manufacturer[i] = cardId[i] = kGuard;
  if (DecodeStorageId(record.get(), static_cast<DWORD>(length), LoadStringFromTable, manufacturer, cardId) != 1) {
    std::abort();
  }
  CheckText(manufacturer);
  CheckText(cardId);
  return 0;
}
