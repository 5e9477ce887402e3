#include "ui/win_main.h"

#include <cstdio>

#include "cardinfo/app_values.h"
#include "resources/resource_ids.h"
#include "ui/app_title.h"
#include "ui/main_dialog.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  BuildAppTitle(AppTitle);
  if (FindWindowW(nullptr, AppTitle) != nullptr) return 0;

  AppInstance = instance;
  UseGerman = (GetSystemDefaultLangID() & 0xFF) == LANG_GERMAN ? 1 : 0;

  HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(IDD_MAIN_EN + UseGerman), RT_DIALOG);
  HGLOBAL loaded = found != nullptr ? LoadResource(instance, found) : nullptr;
  if (loaded == nullptr) {
    std::fprintf(stderr, "memvista: the main dialog's template %d is missing from the program\n",
                 IDD_MAIN_EN + UseGerman);
    return 1;
  }
  HWND dialog = CreateDialogIndirectParamW(instance, static_cast<LPCDLGTEMPLATEW>(loaded), nullptr, MainDialogProc, 0);
  if (dialog == nullptr) {
    std::fprintf(stderr, "memvista: the main dialog could not be created\n");
    return 1;
  }
  ShowWindow(dialog, SW_SHOWNORMAL);

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) != 0) {
    if (!IsDialogMessageW(dialog, &message)) DispatchMessageW(&message);
  }
  return 0;
}
