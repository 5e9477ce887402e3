// The entries of a drop-down list, in the list's order, each read with its own length.
#pragma once

#include <string>
#include <vector>

#include "platform/window_api.h"

namespace test_support {

std::vector<std::u16string> ListEntries(HWND list);

}  // namespace test_support
