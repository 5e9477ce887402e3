// The UUID (volume serial) of a file system, probed by libblkid on its device node or
// image file.
#pragma once

#include <optional>
#include <string>

namespace platform::linux_source {

// Nothing when the device cannot be read or holds no file system with a UUID. Only a
// block device or a regular file is probed.
std::optional<std::string> ProbeFileSystemUuid(const std::string &hostPath);

}  // namespace platform::linux_source
