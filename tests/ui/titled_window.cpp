// Holds a top-level window with the caption given as its argument until it is killed:
// another program's window, as a running copy of Memvista would see it. The headless
// display stands in for a screen, so that other programs see the window.
#include <unistd.h>

#include <cstdio>

#include "platform/base/wide_text.h"
#include "platform/window/headless_driver.h"
#include "platform/window_api.h"
#include "resources/resource_ids.h"
#include "resources/resource_table.h"

namespace {

INT_PTR CALLBACK QuietProcedure(HWND, UINT, WPARAM, LPARAM) {
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  RegisterProgramResources();
  if (argc != 2) {
    std::fprintf(stderr, "usage: titled_window CAPTION\n");
    return 2;
  }
  platform::UseDisplayDriver(&platform::HeadlessScreenStandIn());
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(IDD_MAIN_EN), RT_DIALOG);
  HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
  HWND window = loaded != nullptr ? CreateDialogIndirectParamW(module, static_cast<LPCDLGTEMPLATEW>(loaded), nullptr,
                                                               QuietProcedure, 0)
                                  : nullptr;
  std::u16string caption = BytesToWide(argv[1]);
  if (window == nullptr || !SetWindowTextW(window, caption.c_str())) {
    std::fprintf(stderr, "titled_window: cannot make a window titled %s\n", argv[1]);
    return 1;
  }
  for (;;) pause();
}
