// The main dialog as the program's start-up makes it, for the report to read.
#pragma once

#include <string>

#include "platform/window_api.h"

namespace report {

// Sets AppTitle, AppInstance and UseGerman the way start-up does: German by the device's
// default language.
void SetProgramValues();

// The program's version as the title carries it: "1.00" of "Memvista v1.00". Valid after
// SetProgramValues.
std::string ProgramVersion();

struct MainDialog {
  HWND window = nullptr;
  LPCDLGTEMPLATEW form = nullptr;  // the template it was made from
};

// SetProgramValues, then the main dialog from template 110 + UseGerman with
// MainDialogProc, whose preparation fills the card list and shows position 0. The window
// is null when the template is missing or the dialog cannot be created.
MainDialog OpenMainDialog();

}  // namespace report
