#include "report/code_points.h"

namespace report {

namespace {

bool IsHighSurrogate(char32_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char32_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

CodePoint CodePointAt(std::u16string_view text, std::size_t i) {
  char32_t unit = text[i];
  if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
    return {0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00u), false, 2};
  }
  return {unit, IsHighSurrogate(unit) || IsLowSurrogate(unit), 1};
}

}  // namespace report
