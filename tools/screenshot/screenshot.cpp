// memvista-screenshot: draws the main dialog from template 110 (English) or 111
// (German) with sample texts on Qt's offscreen platform and saves it as a PNG; or saves
// the program's icon, as the desktop's 24 x 24 icon is made.
//
//   memvista-screenshot 110|111 OUTPUT.png
//   memvista-screenshot icon OUTPUT.png
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/qt/qt_display.h"
#include "resources/app_icon.h"
#include "resources/resource_ids.h"
#include "resources/resource_table.h"

namespace {

struct SampleTexts {
  const WCHAR *cards[3];
  const WCHAR *capacity;
  const WCHAR *free;
  const WCHAR *serial;
  const WCHAR *manufacturer;
  const WCHAR *cardId;
};

const SampleTexts kSample{
    {u"SD Card", u"CF Card", u"Backup"}, u"1.88 GB", u"1.23 GB", u"1234-ABCD", u"3-SanDisk", u"1223629"};

void SetField(HWND dialog, int id, const WCHAR *text) {
  SetWindowTextW(GetDlgItem(dialog, id), text);
}

INT_PTR CALLBACK SampleDialogProc(HWND dialog, UINT message, WPARAM first, LPARAM second) {
  if (message != WM_INITDIALOG) return DefWindowProcW(dialog, message, first, second);
  SetWindowTextW(dialog, u"Memvista v1.00");
  SetField(dialog, IDC_ABOUT, u"\u00A9 Memvista team 2026");
  HWND list = GetDlgItem(dialog, IDC_CARD_LIST);
  for (const WCHAR *card : kSample.cards) SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(card));
  SendMessageW(list, CB_SETCURSEL, 0, 0);
  SetField(dialog, IDC_CAPACITY, kSample.capacity);
  SetField(dialog, IDC_FREE, kSample.free);
  SetField(dialog, IDC_VOLUME_SERIAL, kSample.serial);
  SetField(dialog, IDC_MANUFACTURER, kSample.manufacturer);
  SetField(dialog, IDC_CARD_ID, kSample.cardId);
  return 1;
}

bool SaveIcon(const char *path) {
  const IconImage &icon = AppIcon();
  QImage image(icon.width, icon.height, QImage::Format_ARGB32);
  for (int y = 0; y < icon.height; ++y) {
    for (int x = 0; x < icon.width; ++x) {
      int at = y * icon.width + x;
      const BYTE *rgb = icon.rgb + at * 3;
      image.setPixel(x, y, qRgba(rgb[0], rgb[1], rgb[2], icon.mask[at] != 0 ? 255 : 0));
    }
  }
  return image.save(QString::fromLocal8Bit(path), "PNG");
}

}  // namespace

int main(int argc, char **argv) {
  RegisterProgramResources();
  std::string what = argc == 3 ? argv[1] : "";
  if (what != "110" && what != "111" && what != "icon") {
    std::fprintf(stderr, "usage: memvista-screenshot 110|111|icon OUTPUT.png\n");
    return 2;
  }
  if (what == "icon") {
    if (SaveIcon(argv[2])) return 0;
    std::fprintf(stderr, "memvista-screenshot: could not save %s\n", argv[2]);
    return 1;
  }
  int number = std::atoi(argv[1]);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::string reason;
  if (!platform::OpenQtDisplay(reason)) {
    std::fprintf(stderr, "memvista-screenshot: %s\n", reason.c_str());
    return 1;
  }
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(static_cast<UINT_PTR>(number)), RT_DIALOG);
  auto *dialogTemplate = static_cast<LPCDLGTEMPLATEW>(LoadResource(nullptr, found));
  HWND dialog = CreateDialogIndirectParamW(nullptr, dialogTemplate, nullptr, SampleDialogProc, 0);
  bool saved = false;
  if (dialog != nullptr) {
    ShowWindow(dialog, SW_SHOWNORMAL);
    saved = platform::SaveWindowImage(dialog, argv[2]);
    DestroyWindow(dialog);
  }
  platform::CloseQtDisplay();
  if (!saved) {
    std::fprintf(stderr, "memvista-screenshot: could not save %s\n", argv[2]);
    return 1;
  }
  return 0;
}
