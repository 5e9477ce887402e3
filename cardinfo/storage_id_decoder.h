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
//
// The manufacturer ID runs from its offset to the serial number's (when that follows
// it) or to the end of the delivered bytes, the serial number to the end. These lengths
// are taken at full width, as the offsets are, never cut to 8 bits: a manufacturer ID of
// two bytes is a number, but one followed by 256 more bytes is a text; a serial number
// of up to ten bytes is a number, one of 256 or more (even 256 + 5) is a text.
int DecodeStorageId(const BYTE *record, DWORD length, TextLookup lookup, WCHAR *manufacturer, WCHAR *cardId);

// The number made of up to count hex digit characters of record from offset on; stops at
// a NUL byte and at the end of the length bytes delivered.
DWORD HexDigitsToNumber(const BYTE *record, DWORD length, DWORD offset, DWORD count);
