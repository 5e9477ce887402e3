#include "platform/base/windows_1252.h"

#include "platform/base/wide_text.h"

namespace platform {

namespace {

// The characters of bytes 0x80..0x9F; 0 for the five bytes the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D).
constexpr char16_t kHighCharacters[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

char ByteOf(char16_t unit) {
  if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return static_cast<char>(unit);
  for (unsigned i = 0; i < 32; ++i) {
    if (kHighCharacters[i] != 0 && kHighCharacters[i] == unit) return static_cast<char>(0x80 + i);
  }
  return '?';  // C1 controls, surrogates (escaped bytes that are no UTF-8) and the rest
}

}  // namespace

WCHAR Windows1252ToWide(BYTE b) {
  if (b >= 0x80 && b <= 0x9F && kHighCharacters[b - 0x80] != 0) return kHighCharacters[b - 0x80];
  return static_cast<WCHAR>(b);
}

std::string Utf8ToWindows1252(std::string_view utf8) {
  // The platform's decoder gives each byte outside a valid sequence as a lone surrogate
  // of its own, and a character beyond U+FFFF as a pair.
  std::u16string text = BytesToWide(utf8);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    i += CodePointAt(text, i).units;
    out += ByteOf(text[i - 1]);  // a pair's low surrogate, which the code page lacks
  }
  return out;
}

}  // namespace platform
