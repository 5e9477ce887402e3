#include "cardinfo/storage_id_decoder.h"

#include "cardinfo/app_values.h"
#include "platform/base/text_format.h"
#include "platform/base/windows_1252.h"
#include "resources/resource_ids.h"

namespace {

constexpr DWORD kMaxTextBytes = 30;  // an identifier shown as text keeps its first 30 bytes
constexpr DWORD kMaxDigits = 10;     // up to ten bytes are read as a number
constexpr int kNoneCapacity = 30;
constexpr int kNameCapacity = 20;

// A 32-bit header field, or 0 when the record is too short to hold it.
DWORD HeaderField(const BYTE *record, DWORD length, DWORD at) {
  if (length < at + 4) return 0;
  return static_cast<DWORD>(record[at]) | static_cast<DWORD>(record[at + 1]) << 8 |
         static_cast<DWORD>(record[at + 2]) << 16 | static_cast<DWORD>(record[at + 3]) << 24;
}

// count bytes from offset on (all inside the record) as text: one character per byte, a
// NUL byte ends the text.
void BytesToText(const BYTE *record, DWORD offset, DWORD count, WCHAR *text) {
  if (count > kMaxTextBytes) count = kMaxTextBytes;
  DWORD n = 0;
  while (n < count && record[offset + n] != 0) {
    text[n] = platform::Windows1252ToWide(record[offset + n]);
    ++n;
  }
  text[n] = 0;
}

void LookUpNone(TextLookup lookup, WCHAR *text) {
  text[0] = 0;
  lookup(static_cast<UINT>(IDS_NONE_EN + UseGerman), text, kNoneCapacity);
}

void ManufacturerText(const BYTE *record, DWORD length, DWORD offset, DWORD count, TextLookup lookup, WCHAR *text) {
  if (count == 0) {
    LookUpNone(lookup, text);
  } else if (count == 2) {
    // Two characters are the manufacturer's number in hex digits.
    DWORD number = HexDigitsToNumber(record, length, offset, 2) & 0xFF;
    WCHAR name[kNameCapacity];
    name[0] = 0;
    if (lookup(static_cast<UINT>(IDS_MANUFACTURER_BASE) + number, name, kNameCapacity) > 0) {
      FormatText(text, kIdTextSize, u"%u-%s", number, name);
    } else {
      FormatText(text, kIdTextSize, u"%u", number);
    }
  } else {
    BytesToText(record, offset, count, text);
  }
}

void CardIdText(const BYTE *record, DWORD length, DWORD offset, DWORD count, TextLookup lookup, WCHAR *text) {
  if (count == 0) {
    LookUpNone(lookup, text);
  } else if (count <= kMaxDigits) {
    FormatText(text, kIdTextSize, u"%u", HexDigitsToNumber(record, length, offset, count));
  } else {
    BytesToText(record, offset, count, text);
  }
}

}  // namespace

int DecodeStorageId(const BYTE *record, DWORD length, TextLookup lookup, WCHAR *manufacturer, WCHAR *cardId) {
  if (record == nullptr) length = 0;
  DWORD flags = HeaderField(record, length, 4);
  DWORD m = (flags & MANUFACTUREID_INVALID) != 0 ? 0 : HeaderField(record, length, 8);
  DWORD s = (flags & SERIALNUM_INVALID) != 0 ? 0 : HeaderField(record, length, 12);
  // An identifier whose offset lies outside the delivered bytes is not there.
  if (m >= length) m = 0;
  if (s >= length) s = 0;

  // The manufacturer ID runs up to the serial number when that follows it, else to the
  // end of the data; the serial number runs to the end of the data.
  DWORD manufacturerLength = 0;
  if (m != 0) manufacturerLength = (s != 0 && s >= m) ? s - m : length - m;
  DWORD serialLength = s != 0 ? length - s : 0;

  ManufacturerText(record, length, m, manufacturerLength, lookup, manufacturer);
  CardIdText(record, length, s, serialLength, lookup, cardId);
  return 1;
}

DWORD HexDigitsToNumber(const BYTE *record, DWORD length, DWORD offset, DWORD count) {
  DWORD value = 0;
  for (DWORD i = offset; count > 0 && i < length; ++i, --count) {
    BYTE b = record[i];
    if (b == 0) break;
    // Every byte counts: above '@' as b - 0x37 ('A' is 10), else as b - 0x30 ('0' is 0),
    // modulo 2^32.
    DWORD digit = b > 0x40 ? static_cast<DWORD>(b) - 0x37u : static_cast<DWORD>(b) - 0x30u;
    value = value * 16u + digit;
  }
  return value;
}
