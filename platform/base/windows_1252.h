// Windows-1252, the single-byte code page of identifier texts: the storage
// identification record carries its bytes, the decoder shows them as characters, and the
// Linux source turns the system's UTF-8 texts into them.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/win_types.h"

namespace platform {

// The character of a byte: ASCII and 0xA0..0xFF keep their values, 0x80..0x9F are the
// code page's 27 characters there (the euro sign, typographic quotes, dashes, ...), and
// the five bytes it leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) keep their values.
WCHAR Windows1252ToWide(BYTE b);

// One byte per character: ASCII and U+00A0..U+00FF keep their values, the 27 other
// characters of the code page (the euro sign, typographic quotes, dashes, ...) become
// their bytes 0x80..0x9F, and every other character, as well as every byte that does not
// belong to a valid UTF-8 sequence, becomes "?".
std::string Utf8ToWindows1252(std::string_view utf8);

}  // namespace platform
