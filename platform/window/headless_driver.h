// The headless display driver: no screen, fixed base units, a screen size that tests
// set, and no input but what tests post.
#pragma once

#include "platform/window/display_driver.h"

namespace platform {

inline constexpr ScreenSize kDefaultHeadlessScreen{800, 600};

const DisplayDriver &HeadlessDisplayDriver();

// The headless driver standing in for a screen: the same, except that its top-level
// windows are seen by the user's other programs, as those of a real display are. For
// programs that play a running copy without a display.
const DisplayDriver &HeadlessScreenStandIn();

// The screen size the headless driver reports; kDefaultHeadlessScreen until set.
void SetHeadlessScreenSize(int width, int height);

}  // namespace platform
