#include "resources/string_table.h"

#include "resources/resource_ids.h"

namespace {

// Manufacturer names are the same in both languages.
constexpr StringResource kStrings[] = {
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

std::span<const StringResource> ProgramStrings() {
  return kStrings;
}

int LoadStringFromTable(UINT number, WCHAR *buffer, int capacity) {
  return platform::CopyStringResource(kStrings, number, buffer, capacity);
}
