#include "resources/main_dialogs.h"

#include <array>

#include "resources/resource_ids.h"

#ifndef MEMVISTA_WEB_ADDRESS
#error "MEMVISTA_WEB_ADDRESS names the project's web address (or none), shown on the dialog's last line"
#endif

namespace {

constexpr DWORD kDialogStyle = WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;   // 0x00C800C0
constexpr DWORD kCardListStyle = WS_CHILD | WS_VISIBLE | CBS_SORT | CBS_DROPDOWNLIST;  // 0x50000103
constexpr DWORD kLabelStyle = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_RIGHT;             // 0x50020002
constexpr DWORD kValueStyle = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT;              // 0x50020000
constexpr DWORD kIconStyle = WS_CHILD | WS_VISIBLE | SS_ICON;                          // 0x50000003
constexpr DWORD kCentredStyle = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_CENTER;          // 0x50020001
constexpr WORD kNoId = IDC_STATIC;

constexpr LANGID kEnglishUnitedKingdom = MAKELANGID(LANG_ENGLISH, 0x02);
constexpr LANGID kGermanGermany = MAKELANGID(LANG_GERMAN, SUBLANG_DEFAULT);

constexpr const WCHAR *kWebAddress = u"" MEMVISTA_WEB_ADDRESS;

struct Labels {
  const WCHAR *drive;
  const WCHAR *manufacturer;
  const WCHAR *cardIdentifier;
  const WCHAR *memory;
  const WCHAR *free;
  const WCHAR *serialNumber;
};

constexpr DialogItem Static(DWORD style, WORD id, short x, short y, short cx, short cy, const WCHAR *text) {
  return {style, 0, x, y, cx, cy, id, DialogItemClass::kStatic, text, 0};
}

constexpr std::array<DialogItem, 15> MainDialogItems(const Labels &labels) {
  return {{
      {kCardListStyle, 0, 60, 7, 60, 39, IDC_CARD_LIST, DialogItemClass::kComboBox, u"", 0},
      Static(kLabelStyle, kNoId, 25, 8, 34, 8, labels.drive),
      Static(kLabelStyle, kNoId, 7, 45, 52, 8, labels.manufacturer),
      Static(kLabelStyle, kNoId, 7, 54, 52, 8, labels.cardIdentifier),
      Static(kLabelStyle, kNoId, 25, 19, 34, 8, labels.memory),
      Static(kLabelStyle, kNoId, 25, 27, 34, 8, labels.free),
      Static(kLabelStyle, kNoId, 7, 36, 52, 8, labels.serialNumber),
      Static(kValueStyle, IDC_CAPACITY, 61, 19, 59, 8, u""),
      Static(kValueStyle, IDC_FREE, 61, 27, 59, 8, u""),
      {kIconStyle, 0, 7, 7, 20, 20, kNoId, DialogItemClass::kStatic, nullptr, IDI_APP},
      Static(kValueStyle, IDC_VOLUME_SERIAL, 61, 36, 59, 8, u""),
      Static(kValueStyle, IDC_MANUFACTURER, 61, 45, 59, 8, u""),
      Static(kValueStyle, IDC_CARD_ID, 61, 54, 59, 8, u""),
      Static(kCentredStyle, IDC_ABOUT, 7, 65, 113, 8, u""),
      Static(kCentredStyle, kNoId, 7, 74, 113, 8, kWebAddress),
  }};
}

constexpr std::array<DialogItem, 15> kEnglishItems = MainDialogItems({
    u"Drive:",
    u"Manufacturer:",
    u"Card identifier:",
    u"Memory:",
    u"Free:",
    u"Serial number:",
});

constexpr std::array<DialogItem, 15> kGermanItems = MainDialogItems({
    u"Laufwerk:",
    u"Hersteller:",
    u"Kartennummer:",
    u"Speicher:",
    u"Frei:",
    u"Seriennummer:",
});

constexpr DLGTEMPLATE kEnglish{kDialogStyle,          0,   0,         0,  126,          90,
                               kEnglishUnitedKingdom, u"", u"System", 10, kEnglishItems};
constexpr DLGTEMPLATE kGerman{kDialogStyle, 0, 0, 0, 126, 90, kGermanGermany, u"", u"System", 10, kGermanItems};

static_assert(kDialogStyle == 0x00C800C0 && kCardListStyle == 0x50000103 && kLabelStyle == 0x50020002 &&
              kValueStyle == 0x50020000 && kIconStyle == 0x50000003 && kCentredStyle == 0x50020001);

}  // namespace

const DLGTEMPLATE &MainDialogEnglish() {
  return kEnglish;
}
const DLGTEMPLATE &MainDialogGerman() {
  return kGerman;
}
