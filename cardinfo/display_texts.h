// The capacity and volume serial texts of the value fields.
#pragma once

#include "platform/base/win_types.h"

// Size of each text buffer, terminator included.
constexpr int kDisplayTextSize = 20;

extern const WCHAR UnitLetters[5];  // "KMGT"

// "%.2f %cB" of bytes in K, M, G or T units. Writes into a buffer of kDisplayTextSize.
int FormatCapacity(double bytes, WCHAR *text);

// "%04X-%04X" of the serial's high and low 16 bits. Writes into a buffer of
// kDisplayTextSize.
int FormatVolumeSerial(DWORD serial, WCHAR *text);
