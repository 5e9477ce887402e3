// UTF-16 dialog texts taken apart into code points (AppendUtf8 of platform/wide_text.h
// puts them into UTF-8).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace report {

struct CodePoint {
  char32_t value = 0;
  bool lone = false;      // a surrogate with no partner: value is the unit itself
  std::size_t units = 1;  // 2 for a surrogate pair
};

// The code point that starts at text[i] (i < text.size()).
CodePoint CodePointAt(std::u16string_view text, std::size_t i);

}  // namespace report
