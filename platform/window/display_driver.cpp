#include "platform/window/display_driver.h"

#include "platform/window/headless_driver.h"

namespace platform {

namespace {

void IgnoreCreate(HWND, const WindowView &) {}
void IgnoreShow(HWND, bool) {}
void IgnoreText(HWND, std::u16string_view) {}
void IgnoreMove(HWND, const RECT &) {}
void IgnoreDestroy(HWND) {}
void IgnoreControls(HWND, std::span<const ControlReading>) {}
std::optional<BaseUnits> DefaultBaseUnits(const DialogFont &) {
  return kDefaultBaseUnits;
}
std::optional<ScreenSize> NoScreen() {
  return ScreenSize{0, 0};
}
bool NoInput() {
  return false;
}
void IgnoreWatch(int, Readiness, void (*)(int)) {}
void IgnoreForget(int) {}
void IgnoreFront(HWND, std::string_view) {}
std::string NoToken() {
  return {};
}

// The chosen driver with every hook it left out filled with its default, once, so that
// the window core calls every hook without asking first; listChanged alone stays null
// where the driver left it, as the entries are given to a display that takes them only.
DisplayDriver Filled(const DisplayDriver &driver) {
  DisplayDriver filled = driver;
  if (filled.createWindow == nullptr) filled.createWindow = IgnoreCreate;
  if (filled.showWindow == nullptr) filled.showWindow = IgnoreShow;
  if (filled.setWindowText == nullptr) filled.setWindowText = IgnoreText;
  if (filled.moveWindow == nullptr) filled.moveWindow = IgnoreMove;
  if (filled.destroyWindow == nullptr) filled.destroyWindow = IgnoreDestroy;
  if (filled.controlsMade == nullptr) filled.controlsMade = IgnoreControls;
  if (filled.measureBaseUnits == nullptr) filled.measureBaseUnits = DefaultBaseUnits;
  if (filled.screenSize == nullptr) filled.screenSize = NoScreen;
  if (filled.waitForInput == nullptr) filled.waitForInput = NoInput;
  if (filled.watchDescriptor == nullptr) filled.watchDescriptor = IgnoreWatch;
  if (filled.forgetDescriptor == nullptr) filled.forgetDescriptor = IgnoreForget;
  if (filled.bringToFront == nullptr) filled.bringToFront = IgnoreFront;
  if (filled.activationToken == nullptr) filled.activationToken = NoToken;
  return filled;
}

struct DriverChoice {
  const DisplayDriver *chosen = nullptr;
  DisplayDriver filled = Filled(HeadlessDisplayDriver());
};

DriverChoice &Choice() {
  static DriverChoice choice;
  return choice;
}

}  // namespace

void UseDisplayDriver(const DisplayDriver *driver) {
  DriverChoice &choice = Choice();
  choice.chosen = driver;
  choice.filled = Filled(driver != nullptr ? *driver : HeadlessDisplayDriver());
}

const DisplayDriver *ChosenDisplayDriver() {
  return Choice().chosen;
}

const DisplayDriver &CurrentDisplayDriver() {
  return Choice().filled;
}

}  // namespace platform
