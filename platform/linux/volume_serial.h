// The volume serial number of a file system, folded to 32 bits from its UUID text.
#pragma once

#include <optional>
#include <string_view>

#include "platform/base/win_types.h"
#include "platform/linux/linux_explanation.h"

namespace platform::linux_source {

// FAT and exFAT "1234-ABCD" (or eight hex digits): that number; NTFS, sixteen hex
// digits: the low 32 bits; a 128-bit UUID "8-4-4-4-12": its first 32 bits. Nothing for
// any other text. form, when given, learns which of these the text is.
std::optional<DWORD> FoldVolumeSerial(std::string_view uuid, SerialForm *form = nullptr);

}  // namespace platform::linux_source
