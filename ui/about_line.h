// The about line of the main dialog: the maker and the year the program was built.
#pragma once

#include "platform/base/win_types.h"

// Size of the about line's buffer, terminator included.
constexpr int kAboutLineSize = 30;

// The build date as text, in the form "Sep 28 2009"; the year starts at position 7.
extern const WCHAR BuildDate[];

// Writes "(c) maker year" into a buffer of kAboutLineSize wide characters. Returns 1.
int BuildAboutLine(WCHAR *line);
