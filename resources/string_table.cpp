#include "resources/string_table.h"

#include "resources/resource_ids.h"

namespace {

struct StringEntry {
  UINT number;
  const WCHAR *text;
};

// Manufacturer names are the same in both languages.
constexpr StringEntry kStrings[] = {
    {IDS_NONE_EN, u"None"},
    {IDS_NONE_DE, u"Kein"},
    {IDS_MANUFACTURER_BASE + 2, u"Kingston"},
    {IDS_MANUFACTURER_BASE + 3, u"SanDisk"},
    {IDS_MANUFACTURER_BASE + 7, u"Cadmus"},
    {IDS_MANUFACTURER_BASE + 19, u"KingMax"},
    {IDS_MANUFACTURER_BASE + 27, u"Technaxx"},
    {IDS_MANUFACTURER_BASE + 28, u"Transcend"},
    {IDS_MANUFACTURER_BASE + 29, u"Corsair"},
    {IDS_MANUFACTURER_BASE + 51, u"Nokia"},
    {IDS_MANUFACTURER_BASE + 54, u"Crucial"},
};

}  // namespace

int LoadStringFromTable(UINT number, WCHAR *buffer, int capacity) {
  if (buffer == nullptr || capacity <= 0) return 0;
  buffer[0] = 0;
  for (const StringEntry &entry : kStrings) {
    if (entry.number != number) continue;
    int copied = 0;
    while (copied < capacity - 1 && entry.text[copied] != 0) {
      buffer[copied] = entry.text[copied];
      ++copied;
    }
    buffer[copied] = 0;
    return copied;
  }
  return 0;
}
