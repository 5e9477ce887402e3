// A program that holds one titled window: another program's window, as a running copy of
// Memvista or FindWindowW would see it. The headless display stands in for a screen, so
// that other programs see the window. It makes a dialog with the caption given as its
// argument, says "ready", then follows commands on its standard input, one a line,
// answering "ok" to each: "caption TEXT" renames the window, "destroy" destroys it.
// "find TEXT" answers "found" or "not found": whether its own FindWindowW finds a window
// titled TEXT, looking as a program that shows no window does, so that the look claims no
// caption. Once its input ends it holds the window until it is killed.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "platform/base/wide_text.h"
#include "platform/window/headless_driver.h"
#include "platform/window_api.h"
#include "resources/resource_ids.h"
#include "resources/resource_table.h"

namespace {

INT_PTR CALLBACK QuietDialogProc(HWND, UINT, WPARAM, LPARAM) {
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
  HWND dialog = loaded != nullptr ? CreateDialogIndirectParamW(module, static_cast<LPCDLGTEMPLATEW>(loaded), nullptr,
                                                               QuietDialogProc, 0)
                                  : nullptr;
  if (dialog == nullptr || !SetWindowTextW(dialog, BytesToWide(argv[1]).c_str())) {
    std::fprintf(stderr, "titled_window: cannot make a window titled %s\n", argv[1]);
    return 1;
  }
  std::cout << "ready" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.rfind("caption ", 0) == 0) {
      SetWindowTextW(dialog, BytesToWide(line.substr(8)).c_str());
    } else if (line == "destroy") {
      DestroyWindow(dialog);
    } else if (line.rfind("find ", 0) == 0) {
      platform::UseDisplayDriver(&platform::HeadlessDisplayDriver());
      bool seen = FindWindowW(nullptr, BytesToWide(line.substr(5)).c_str()) != nullptr;
      platform::UseDisplayDriver(&platform::HeadlessScreenStandIn());
      std::cout << (seen ? "found" : "not found") << std::endl;
      continue;
    }
    std::cout << "ok" << std::endl;
  }
  for (;;) pause();
}
