// The program-wide values, each written once at start.
#pragma once

#include "platform/base/win_types.h"

constexpr int kAppTitleSize = 20;

extern WCHAR AppTitle[kAppTitleSize];  // "Memvista v1.00", the main window's caption
extern HINSTANCE AppInstance;          // the module whose string resources the texts come from
extern BYTE UseGerman;                 // 1 when the device language is German, else 0
