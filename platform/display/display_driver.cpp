#include "platform/display/display_driver.h"

#include "platform/display/headless_driver.h"

namespace platform {

namespace {

const DisplayDriver *chosenDriver = nullptr;

}  // namespace

void UseDisplayDriver(const DisplayDriver *driver) {
  chosenDriver = driver;
}

const DisplayDriver &CurrentDisplayDriver() {
  return chosenDriver != nullptr ? *chosenDriver : HeadlessDisplayDriver();
}

}  // namespace platform
