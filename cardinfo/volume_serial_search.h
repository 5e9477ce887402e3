// Finds the volume serial number of a card from the first file on it.
#pragma once

#include "platform/base/win_types.h"

// folder: a full path without a trailing backslash ("\Card"). Returns 1 and writes
// serial when a file was found that opens and answers; 0 otherwise, serial untouched.
int FindVolumeSerial(const WCHAR *folder, DWORD *serial);
