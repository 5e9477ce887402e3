#include "ui/about_line.h"

#include "platform/base/text_format.h"

#ifndef MEMVISTA_MAKER
#error "MEMVISTA_MAKER must name the maker of the program"
#endif

namespace {

// The sign, a blank, the maker's name and a blank.
constexpr WCHAR kAboutPrefix[] = u"\u00A9 " MEMVISTA_MAKER u" ";

// With the four digits of the year and the terminator, the prefix must leave the line
// within its buffer.
static_assert(sizeof kAboutPrefix / sizeof(WCHAR) - 1 <= 25, "the maker's name is too long for the about line");

constexpr int kYearPosition = 7;

}  // namespace

const WCHAR BuildDate[] = u"" __DATE__;

int BuildAboutLine(WCHAR *line) {
  FormatText(line, kAboutLineSize, u"%s%s", kAboutPrefix, BuildDate + kYearPosition);
  return 1;
}
