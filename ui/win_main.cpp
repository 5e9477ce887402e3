#include "ui/win_main.h"

#include <cstdio>

#include "cardinfo/app_values.h"
#include "resources/resource_ids.h"
#include "ui/app_title.h"
#include "ui/program_start.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  BuildAppTitle(AppTitle);
  // A copy that runs already is brought to the front, and this one ends.
  HWND running = FindWindowW(nullptr, AppTitle);
  if (running != nullptr) {
    SetForegroundWindow(running);
    return 0;
  }

  StoreProgramValues(instance);
  LPCDLGTEMPLATEW form = LoadMainDialogTemplate();
  if (form == nullptr) {
    std::fprintf(stderr, "memvista: the main dialog's template %d is missing from the program\n",
                 IDD_MAIN_EN + UseGerman);
    return 1;
  }
  HWND dialog = CreateMainDialog(form);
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
