// Media that come and go, as input of the message loop.
#pragma once

#include "platform/base/unique_fd.h"

namespace platform {

// While the display waits for input, a descriptor that reports priority data when the
// storage cards may have changed (the kernel's mount table on a mount event) is watched
// too: each report sends WM_DEVICECHANGE with DBT_DEVNODES_CHANGED, through the message
// queue, to every top-level window. Nothing is read or sent without a report. An invalid
// descriptor ends the watching; so does a display that cannot wait on descriptors.
void WatchDeviceChanges(UniqueFd descriptor);

}  // namespace platform
