// Process start-up: gives the program's resources to the window core, chooses the Linux
// card source over the running system and the Qt display, runs the program and ends
// with its result.
#include <cstdio>
#include <string>

#include "platform/base/wide_text.h"
#include "platform/linux/linux_card_source.h"
#include "platform/qt/qt_display.h"
#include "platform/window/device_changes.h"
#include "resources/resource_table.h"
#include "startup/exit_when_drawn.h"
#include "ui/win_main.h"

int main(int argc, char **argv) {
  RegisterProgramResources();
  platform::UseCardSource(platform::MakeLinuxCardSource("/"));
  std::string reason;
  if (!platform::OpenQtDisplay(reason)) {
    // The reason names what is missing; the rest says how to run the program all the same.
    std::fprintf(stderr, "memvista: %s; run it on a desktop, or with QT_QPA_PLATFORM=offscreen\n", reason.c_str());
    return 1;
  }
  ExitWhenDrawnIfAsked();
  // Cards that come and go while the window is open reach it as device-change messages.
  platform::WatchDeviceChanges(platform::CurrentCardSource().WatchMounts());

  // The program takes no options; it gets the command line all the same.
  std::string arguments;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) arguments += ' ';
    arguments += argv[i];
  }
  std::u16string commandLine = BytesToWide(arguments);

  int result = WinMain(GetModuleHandleW(nullptr), nullptr, commandLine.data(), SW_SHOWNORMAL);
  platform::CloseQtDisplay();
  return result;
}
