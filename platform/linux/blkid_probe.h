// The UUID (volume serial) of a file system, probed by libblkid on its device node or
// image file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::linux_source {

// The device node or image file at path under root, its path resolved inside root.
// Nothing when the device cannot be read or holds no file system with a UUID. Only a
// block device or a regular file is probed; it is opened without waiting. With the file
// system type it is mounted as ("ext4", "vfat", ...), only the superblocks of that family
// are looked for; a type that names no family on the device (fuseblk, ...) probes for
// every kind.
std::optional<std::string> ProbeFileSystemUuid(const std::string &root, std::string_view path,
                                               std::string_view mountedType = {});

struct FileSystemNames {
  std::optional<std::string> uuid;
  std::optional<std::string> label;
};

// The UUID and label of the file system there, each nothing when it has none (or the
// device cannot be read), probed as above.
FileSystemNames ProbeFileSystemNames(const std::string &root, std::string_view path, std::string_view mountedType = {});

}  // namespace platform::linux_source
