#include "platform/window/device_changes.h"

#include <poll.h>

#include <utility>

#include "platform/window/window_table.h"

namespace platform {

namespace {

// The descriptor watched, kept open while it is.
UniqueFd &Watched() {
  static UniqueFd watched;
  return watched;
}

void DevicesChanged(int descriptor) {
  // The wait that called this has cleared the report already (the kernel clears a mount
  // table's mark when it tells it); ask once more so that a wait that did not clear it
  // does not report the same change again.
  pollfd clear{descriptor, POLLPRI, 0};
  ::poll(&clear, 1, 0);
  for (HWND window : window::TopLevelWindows()) PostMessageW(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
}

}  // namespace

void WatchDeviceChanges(UniqueFd descriptor) {
  UniqueFd &watched = Watched();
  if (watched) CurrentDisplayDriver().forgetDescriptor(watched.get());
  watched = std::move(descriptor);
  if (watched) CurrentDisplayDriver().watchDescriptor(watched.get(), Readiness::kPriority, DevicesChanged);
}

}  // namespace platform
