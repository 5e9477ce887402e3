#include "platform/linux/volume_serial.h"

#include <string>

namespace platform::linux_source {

namespace {

std::optional<int> HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

}  // namespace

std::optional<DWORD> FoldVolumeSerial(std::string_view uuid) {
  std::string digits;
  for (char c : uuid) {
    if (c == '-') continue;
    if (!HexValue(c)) return std::nullopt;
    digits += c;
  }
  std::string_view counted;
  if (digits.size() == 8 || digits.size() == 32) {
    counted = std::string_view(digits).substr(0, 8);
  } else if (digits.size() == 16) {
    counted = std::string_view(digits).substr(8);
  } else {
    return std::nullopt;
  }
  DWORD value = 0;
  for (char c : counted) value = (value << 4) | static_cast<DWORD>(*HexValue(c));
  return value;
}

}  // namespace platform::linux_source
