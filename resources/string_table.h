// The program's string table.
#pragma once

#include <span>

#include "platform/window/module_resources.h"

// The string table's entries.
std::span<const StringResource> ProgramStrings();

// Copies the text of string number into buffer: at most capacity - 1 characters, then a
// terminator. Returns the number of characters copied, 0 when the number has no string
// (the buffer then holds the empty text, if it has room for it).
int LoadStringFromTable(UINT number, WCHAR *buffer, int capacity);
