// The start-up steps that every maker of the main dialog takes: WinMain, and
// memvista-report on its headless dialog.
#pragma once

#include "platform/window_api.h"

// Stores the module instance in AppInstance and sets UseGerman from the device's default
// language (every German variant counts).
void StoreProgramValues(HINSTANCE instance);

// The main dialog's template, 110 + UseGerman, from the resources of AppInstance; null
// when it is missing.
LPCDLGTEMPLATEW LoadMainDialogTemplate();

// A modeless main dialog from that template with MainDialogProc, no owner and creation
// parameter 0; its preparation runs before this returns. Null when it cannot be made.
HWND CreateMainDialog(LPCDLGTEMPLATEW form);
