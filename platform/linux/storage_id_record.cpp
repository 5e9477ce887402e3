#include "platform/linux/storage_id_record.h"

#include <cstdio>
#include <cstring>

#include "platform/base/small_file.h"
#include "platform/base/windows_1252.h"

namespace platform::linux_source {

namespace {

constexpr std::size_t kShownBytes = 30;
constexpr std::size_t kLongestNumber = 10;

std::string Hex(std::uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(value));
  return text;
}

// The first text that is present, and which of the candidates it was (0 for none, else
// its place counted from 1).
std::string FirstOf(std::initializer_list<std::optional<std::string>> candidates, int &which) {
  which = 0;
  for (const std::optional<std::string> &candidate : candidates) {
    ++which;
    if (candidate && !candidate->empty()) return *candidate;
  }
  which = 0;
  return {};
}

IdentityOrigin UdevOrSysfs(int which) {
  if (which == 1) return IdentityOrigin::kUdev;
  if (which == 2) return IdentityOrigin::kSysfsUsb;
  return IdentityOrigin::kNone;
}

std::optional<std::string> TrimmedText(const std::string &text) {
  return std::string(Trimmed(text));
}

}  // namespace

std::optional<std::uint32_t> ParseSysfsHex(std::string_view text) {
  text = Trimmed(text);
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * 16 + static_cast<std::uint64_t>(digit);
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<CardIdentity> IdentityOf(const IdentityTexts &texts, IdentitySources *sources) {
  IdentitySources ignored;
  IdentitySources &from = sources != nullptr ? *sources : ignored;
  from = IdentitySources{};
  CardIdentity identity;
  identity.numbers = texts.mmc;
  std::optional<std::string> bus = PropertyOf(texts.udev, "ID_BUS");
  if (texts.mmc) {
    std::optional<std::uint32_t> manfid = ParseSysfsHex(texts.mmcManfid);
    std::optional<std::uint32_t> serial = ParseSysfsHex(texts.mmcSerial);
    if (manfid && *manfid <= 0xFF) {
      identity.manufacturer = Hex(*manfid, 2);
      from.manufacturer = IdentityOrigin::kSysfsMmc;
    }
    if (serial) {
      identity.serial = Hex(*serial, 8);
      from.serial = IdentityOrigin::kSysfsMmc;
    }
  } else if (texts.usb || bus == "usb") {
    int which = 0;
    identity.manufacturer = FirstOf({PropertyOf(texts.udev, "ID_VENDOR"), TrimmedText(texts.usbManufacturer)}, which);
    from.manufacturer = UdevOrSysfs(which);
    identity.serial = FirstOf({PropertyOf(texts.udev, "ID_SERIAL_SHORT"), TrimmedText(texts.usbSerial)}, which);
    from.serial = UdevOrSysfs(which);
  }
  if (identity.manufacturer.empty() && identity.serial.empty()) {
    from = IdentitySources{};
    return std::nullopt;
  }
  return identity;
}

std::vector<BYTE> BuildStorageIdRecord(const CardIdentity &identity) {
  // The system's texts are UTF-8; the record carries one Windows-1252 byte a character.
  std::string manufacturer = platform::Utf8ToWindows1252(identity.manufacturer).substr(0, kShownBytes);
  std::string serial = platform::Utf8ToWindows1252(identity.serial).substr(0, kShownBytes);
  if (!identity.numbers) {
    // The reader of the record takes a manufacturer ID of two bytes and a serial number
    // of up to ten as hex digits; NUL bytes after a text keep it a text, shown as it is.
    if (manufacturer.size() == 2) manufacturer.push_back('\0');
    if (!serial.empty() && serial.size() <= kLongestNumber) serial.resize(kLongestNumber + 1, '\0');
  }
  std::vector<BYTE> record(sizeof(STORAGE_IDENTIFICATION));
  STORAGE_IDENTIFICATION header{};
  if (manufacturer.empty()) {
    header.dwFlags |= MANUFACTUREID_INVALID;
  } else {
    header.dwManufactureIDOffset = static_cast<DWORD>(record.size());
    record.insert(record.end(), manufacturer.begin(), manufacturer.end());
  }
  if (serial.empty()) {
    header.dwFlags |= SERIALNUM_INVALID;
  } else {
    header.dwSerialNumOffset = static_cast<DWORD>(record.size());
    record.insert(record.end(), serial.begin(), serial.end());
  }
  header.dwSize = static_cast<DWORD>(record.size());
  std::memcpy(record.data(), &header, sizeof header);
  return record;
}

}  // namespace platform::linux_source
