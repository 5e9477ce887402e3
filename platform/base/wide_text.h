// Conversions between the platform's UTF-16 texts and Linux byte strings.
//
// File names on Linux are bytes, not always valid UTF-8. A byte that does not start a
// valid UTF-8 sequence becomes the lone surrogate U+DC00 + byte, and turns back into the
// same byte, so every name that a listing reports opens again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/base/win_types.h"

std::u16string BytesToWide(std::string_view bytes);
std::string WideToBytes(std::u16string_view text);

// How many units two texts start with alike, as far as the first of them that differ
// (or the end of the shorter); the units are compared four at a time.
inline std::size_t CommonStart(std::u16string_view a, std::u16string_view b) {
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  std::size_t at = 0;
  for (; at + 4 <= common; at += 4) {
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, a.data() + at, sizeof x);
    std::memcpy(&y, b.data() + at, sizeof y);
    if (x != y) break;
  }
  while (at < common && a[at] == b[at]) ++at;
  return at;
}

// The valid UTF-8 sequence that starts at bytes[i] (i < bytes.size()): its code point and
// its length in bytes, a length of 0 when none starts there (a byte that BytesToWide
// keeps as a lone surrogate). Overlong forms, surrogates and values past U+10FFFF are
// not valid.
struct Utf8Sequence {
  char32_t value = 0;
  std::size_t length = 0;
};
Utf8Sequence Utf8SequenceAt(std::string_view bytes, std::size_t i);

// Writes the UTF-8 bytes of a code point that is not a surrogate at at (room for up to
// kMostUtf8Bytes) and returns their end; AppendUtf8 appends them to a string.
inline constexpr std::size_t kMostUtf8Bytes = 4;
char *PutUtf8(char *at, char32_t code);
void AppendUtf8(std::string &out, char32_t code);

// A UTF-16 text taken apart into code points.
struct CodePoint {
  char32_t value = 0;
  bool lone = false;      // a surrogate with no partner: value is the unit itself
  std::size_t units = 1;  // 2 for a surrogate pair
};

// The code point that starts at text[i] (i < text.size()).
CodePoint CodePointAt(std::u16string_view text, std::size_t i);
