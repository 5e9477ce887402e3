// Texts of the system (sysfs and udev give UTF-8) in the single-byte code page that the
// storage identification record carries: Windows-1252.
#pragma once

#include <string>
#include <string_view>

namespace platform::linux_source {

// One byte per character: ASCII and U+00A0..U+00FF keep their values, the 27 other
// characters of the code page (the euro sign, typographic quotes, dashes, ...) become
// their bytes 0x80..0x9F, and every other character, as well as every byte that does not
// belong to a valid UTF-8 sequence, becomes "?".
std::string Utf8ToWindows1252(std::string_view utf8);

}  // namespace platform::linux_source
