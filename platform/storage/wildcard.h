// Matching of a listing's last path component against entry names: "*" and "*.*"
// select every entry; otherwise "*" stands for any run of characters, "?" for one, and
// letters match without regard to ASCII case.
#pragma once

#include <string_view>

namespace platform::storage {

bool MatchesPattern(std::u16string_view pattern, std::u16string_view name);

}  // namespace platform::storage
