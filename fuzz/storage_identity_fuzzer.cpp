// Feeds the storage identification built from sysfs and udev texts any texts at all, and
// checks the record that comes out against the protocol and the decoder.
//
// Input sections (see input_sections.h): "bus" (words "mmc" and "usb"), "manfid" and
// "serial" (an mmc card's sysfs files), "manufacturer" and "usbserial" (a USB device's),
// "udev" (a udev database text), "uuid" (a file system UUID text). Any section may be
// missing or repeated (the last one counts).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cardinfo/display_texts.h"
#include "cardinfo/storage_id_decoder.h"
#include "fuzz/input_sections.h"
#include "platform/base/path_resolver.h"
#include "platform/base/small_file.h"
#include "platform/base/windows_1252.h"
#include "platform/linux/storage_id_record.h"
#include "platform/linux/sysfs_device.h"
#include "platform/linux/udev_database.h"
#include "platform/linux/volume_serial.h"
#include "platform/storage/card_source.h"
#include "resources/string_table.h"

namespace {

using namespace platform::linux_source;

void Check(bool condition) {
  if (!condition) std::abort();
}

bool IsHexDigits(std::string_view text, std::size_t count) {
  if (text.size() != count) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char &c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// A value read from a sysfs hex text prints back as that text, but for case, a "0x"
// and leading zeros.
void CheckSysfsHex(std::string_view text) {
  std::optional<std::uint32_t> value = ParseSysfsHex(text);
  if (!value) return;
  std::string digits = Lower(platform::Trimmed(text));
  if (digits.size() > 2 && digits[0] == '0' && digits[1] == 'x') digits.erase(0, 2);
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
  char printed[16];
  std::snprintf(printed, sizeof printed, "%x", static_cast<unsigned>(*value));
  Check(digits == printed);
}

// A serial folded from a FAT-style UUID shows as that UUID, in upper case.
void CheckVolumeSerial(std::string_view uuid) {
  std::optional<DWORD> serial = FoldVolumeSerial(uuid);
  if (!serial) return;
  for (char c : uuid) Check(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
  if (uuid.size() == 9 && uuid[4] == '-') {
    WCHAR shown[kDisplayTextSize];
    FormatVolumeSerial(*serial, shown);
    for (std::size_t i = 0; i < 9; ++i) {
      char expected = uuid[i] >= 'a' && uuid[i] <= 'f' ? static_cast<char>(uuid[i] - 'a' + 'A') : uuid[i];
      Check(shown[i] == static_cast<WCHAR>(expected));
    }
    Check(shown[9] == 0);
  }
}

void CheckText(const WCHAR *text, int capacity) {
  int length = 0;
  while (length < capacity && text[length] != 0) ++length;
  Check(length < capacity);
}

// The record as a driver would deliver it: the header-only request tells its size, the
// request with that size delivers it whole, and the decoder reads it within its bytes.
void CheckRecord(const std::vector<BYTE> &record, const CardIdentity &identity) {
  Check(record.size() >= sizeof(STORAGE_IDENTIFICATION));
  STORAGE_IDENTIFICATION header{};
  std::memcpy(&header, record.data(), sizeof header);
  Check(header.dwSize == record.size());
  Check((header.dwFlags & ~(MANUFACTUREID_INVALID | SERIALNUM_INVALID)) == 0);
  struct Field {
    DWORD flag;
    DWORD offset;
    const std::string &text;
  };
  for (const Field &field : {Field{MANUFACTUREID_INVALID, header.dwManufactureIDOffset, identity.manufacturer},
                             Field{SERIALNUM_INVALID, header.dwSerialNumOffset, identity.serial}}) {
    bool valid = (header.dwFlags & field.flag) == 0;
    Check(valid == !field.text.empty());
    Check(valid == (field.offset != 0));
    if (!valid) continue;
    Check(field.offset >= sizeof header && field.offset < record.size());
    // The system's UTF-8 is carried in Windows-1252, one byte a character.
    std::string carried = platform::Utf8ToWindows1252(field.text);
    Check(carried.size() <= field.text.size());
    std::size_t kept = std::min<std::size_t>(carried.size(), 30);
    Check(record.size() - field.offset >= kept);
    Check(std::memcmp(record.data() + field.offset, carried.data(), kept) == 0);
  }

  STORAGE_IDENTIFICATION asked{};
  platform::DriverAnswer first =
      platform::AnswerStorageIdRequest(record, std::span<BYTE>(reinterpret_cast<BYTE *>(&asked), sizeof asked));
  if (record.size() == sizeof asked) {
    Check(first.result == TRUE && first.returned == sizeof asked);
    return;
  }
  Check(first.result == FALSE && first.lastError == ERROR_INSUFFICIENT_BUFFER && first.returned == 0);
  Check(asked.dwSize == record.size());

  auto block = std::make_unique<BYTE[]>(asked.dwSize);
  platform::DriverAnswer second = platform::AnswerStorageIdRequest(record, std::span<BYTE>(block.get(), asked.dwSize));
  Check(second.result == TRUE && second.returned == asked.dwSize);
  Check(std::memcmp(block.get(), record.data(), record.size()) == 0);

  WCHAR manufacturer[kIdTextSize];
  WCHAR cardId[kIdTextSize];
  Check(DecodeStorageId(block.get(), second.returned, LoadStringFromTable, manufacturer, cardId) == 1);
  CheckText(manufacturer, kIdTextSize);
  CheckText(cardId, kIdTextSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  IdentityTexts texts;
  std::string udevText;
  std::string uuid;
  for (const fuzz_input::Section &section : fuzz_input::SplitSections(data, size)) {
    std::string content(section.content);
    if (section.header == "bus") {
      texts.mmc = content.find("mmc") != std::string::npos;
      texts.usb = content.find("usb") != std::string::npos;
    } else if (section.header == "manfid") {
      texts.mmcManfid = content;
    } else if (section.header == "serial") {
      texts.mmcSerial = content;
    } else if (section.header == "manufacturer") {
      texts.usbManufacturer = content;
    } else if (section.header == "usbserial") {
      texts.usbSerial = content;
    } else if (section.header == "udev") {
      udevText = content;
    } else if (section.header == "uuid") {
      uuid = content;
    }
  }

  texts.udev = ParseUdevProperties(udevText);
  for (const auto &[key, value] : texts.udev) {
    Check(!key.empty() && key.find('\n') == std::string::npos && key.find('=') == std::string::npos);
    Check(value.find('\n') == std::string::npos);
  }
  CheckSysfsHex(texts.mmcManfid);
  CheckSysfsHex(texts.mmcSerial);
  CheckVolumeSerial(uuid);
  if (std::optional<std::string> fromUdev = PropertyOf(texts.udev, "ID_FS_UUID")) CheckVolumeSerial(*fromUdev);
  ParseDeviceNumbers(texts.mmcManfid);
  BusOfDevicePath(texts.usbManufacturer, texts.usbSerial);

  std::optional<CardIdentity> identity = IdentityOf(texts);
  bool usb = texts.usb || PropertyOf(texts.udev, "ID_BUS") == "usb";
  if (!texts.mmc && !usb) Check(!identity);
  if (!identity) return 0;
  Check(!identity->manufacturer.empty() || !identity->serial.empty());
  if (texts.mmc) {
    Check(identity->numbers);
    Check(identity->manufacturer.empty() || IsHexDigits(identity->manufacturer, 2));
    Check(identity->serial.empty() || IsHexDigits(identity->serial, 8));
  }
  CheckRecord(BuildStorageIdRecord(*identity), *identity);
  return 0;
}
