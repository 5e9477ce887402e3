#include "platform/window/headless_driver.h"

namespace platform {

namespace {

ScreenSize headlessScreen = kDefaultHeadlessScreen;

std::optional<BaseUnits> FixedBaseUnits(const DialogFont &) {
  return kDefaultBaseUnits;
}
std::optional<ScreenSize> HeadlessScreen() {
  return headlessScreen;
}

// Everything else is left null: nothing is drawn and no input ever comes, so a message
// loop on this driver ends once the posted messages are taken.
const DisplayDriver kHeadless{
    .name = "headless",
    .measureBaseUnits = FixedBaseUnits,
    .screenSize = HeadlessScreen,
};

const DisplayDriver kHeadlessStandIn{
    .name = "headless screen",
    .showsWindowsToUser = true,
    .measureBaseUnits = FixedBaseUnits,
    .screenSize = HeadlessScreen,
};

}  // namespace

const DisplayDriver &HeadlessDisplayDriver() {
  return kHeadless;
}

const DisplayDriver &HeadlessScreenStandIn() {
  return kHeadlessStandIn;
}

void SetHeadlessScreenSize(int width, int height) {
  headlessScreen = {width, height};
}

}  // namespace platform
