// The headless display driver: no screen, fixed base units, a screen size that tests
// set, and no input but what tests post.
#pragma once

#include "platform/display/display_driver.h"

namespace platform {

inline constexpr ScreenSize kDefaultHeadlessScreen{800, 600};

const DisplayDriver &HeadlessDisplayDriver();

// The screen size the headless driver reports; kDefaultHeadlessScreen until set.
void SetHeadlessScreenSize(int width, int height);

}  // namespace platform
