// The UUID and label of a mounted file system as its own kernel driver gives them, asked
// of a folder of it: no device node to open (which takes the right to read the device)
// and no probe of its superblock.
#pragma once

#include <optional>
#include <string_view>

#include "platform/linux/blkid_probe.h"

namespace platform::linux_source {

// The names of the file system that folder (a descriptor open for reading, not a path)
// lies on, mounted as type, in the form libblkid gives them for the same superblock (the
// UUID in lowercase "8-4-4-4-12", none when it is nil; the label without its trailing
// white space, none when that leaves nothing). Nothing when the driver does not answer
// (another kind of file system, a kernel without the request, a descriptor that cannot
// be asked): then only a probe of the device can tell.
std::optional<FileSystemNames> AskMountedNames(int folder, std::string_view type);

}  // namespace platform::linux_source
