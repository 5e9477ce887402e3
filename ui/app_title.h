// The main window's title: the program's name and version.
#pragma once

#include "platform/base/win_types.h"

// Writes "Memvista v1.00" ("%s v%.2f" of the name and the version) into a buffer of
// kAppTitleSize wide characters. Returns 1.
int BuildAppTitle(WCHAR *title);
