#include "ui/program_start.h"

#include "cardinfo/app_values.h"
#include "resources/resource_ids.h"
#include "ui/main_dialog.h"

void StoreProgramValues(HINSTANCE instance) {
  AppInstance = instance;
  UseGerman = (GetSystemDefaultLangID() & 0xFF) == LANG_GERMAN ? 1 : 0;
}

LPCDLGTEMPLATEW LoadMainDialogTemplate() {
  HRSRC found = FindResourceW(AppInstance, MAKEINTRESOURCEW(IDD_MAIN_EN + UseGerman), RT_DIALOG);
  HGLOBAL loaded = found != nullptr ? LoadResource(AppInstance, found) : nullptr;
  return static_cast<LPCDLGTEMPLATEW>(loaded);
}

HWND CreateMainDialog(LPCDLGTEMPLATEW form) {
  return CreateDialogIndirectParamW(AppInstance, form, nullptr, MainDialogProc, 0);
}
