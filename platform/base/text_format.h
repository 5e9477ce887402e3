// Bounded printf-style formatting into fixed buffers of wide characters.
//
// Conversions: %s (a WCHAR string), %c (a WCHAR, passed as int), %u, %d, %x, %X (with
// flags '-' and '0' and a width), %f (with a precision), and %%. The text is cut to
// capacity - 1 characters and always terminated. Numbers never follow the process
// locale: a point before the decimals, no grouping.
#pragma once

#include <cstddef>

#include "platform/base/win_types.h"

// Returns the number of characters written, or -1 when the text had to be cut (or the
// format is not understood); the buffer then holds what fitted.
int FormatText(WCHAR *buffer, std::size_t capacity, const WCHAR *format, ...);

// Length of a terminated wide text.
std::size_t WideLength(const WCHAR *text);
