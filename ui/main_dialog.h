// The main dialog's procedure.
#pragma once

#include "platform/window_api.h"

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM first, LPARAM second);
