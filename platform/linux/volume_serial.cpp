#include "platform/linux/volume_serial.h"

#include <string>
#include <vector>

namespace platform::linux_source {

namespace {

std::optional<int> HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

}  // namespace

std::optional<DWORD> FoldVolumeSerial(std::string_view uuid, SerialForm *form) {
  SerialForm ignored = SerialForm::kNotASerial;
  SerialForm &found = form != nullptr ? *form : ignored;
  found = SerialForm::kNotASerial;
  // The lengths of the dash-separated groups tell the form.
  std::vector<std::size_t> groups;
  std::string digits;
  std::size_t length = 0;
  for (char c : uuid) {
    if (c == '-') {
      groups.push_back(length);
      length = 0;
      continue;
    }
    if (!HexValue(c)) return std::nullopt;
    digits += c;
    ++length;
  }
  groups.push_back(length);
  using Groups = std::vector<std::size_t>;
  std::string_view counted;
  if (groups == Groups{4, 4} || groups == Groups{8}) {
    counted = digits;  // FAT, exFAT: the serial itself
    found = SerialForm::kAsIs;
  } else if (groups == Groups{16}) {
    counted = std::string_view(digits).substr(8);  // NTFS: its low 32 bits
    found = SerialForm::kLow32;
  } else if (groups == Groups{8, 4, 4, 4, 12}) {
    counted = std::string_view(digits).substr(0, 8);  // a 128-bit UUID: its first 32 bits
    found = SerialForm::kFirst32;
  } else {
    return std::nullopt;
  }
  DWORD value = 0;
  for (char c : counted) value = (value << 4) | static_cast<DWORD>(*HexValue(c));
  return value;
}

}  // namespace platform::linux_source
