// Turns a block driver's storage identification record into the manufacturer text and
// the card identifier text.
#pragma once

#include "platform/base/win_types.h"

// A string lookup: copies string number into buffer (at most capacity - 1 characters,
// terminated) and returns the count, 0 when there is no such string.
using TextLookup = int (*)(UINT number, WCHAR *buffer, int capacity);

// Size of each output text buffer, terminator included.
constexpr int kIdTextSize = 32;

// record holds length (R) bytes as the driver delivered them. Writes the manufacturer
// text and the card identifier text, each terminated, into buffers of kIdTextSize wide
// characters. Returns 1.
int DecodeStorageId(const BYTE *record, DWORD length, TextLookup lookup, WCHAR *manufacturer, WCHAR *cardId);

// The number made of up to count hex digit characters of record from offset on; stops at
// a NUL byte and at the end of the length bytes delivered.
DWORD HexDigitsToNumber(const BYTE *record, DWORD length, DWORD offset, DWORD count);
