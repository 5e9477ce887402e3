// The UUID (volume serial) and label of a file system, probed by libblkid on its device
// node or image file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/path_resolver.h"

namespace platform::linux_source {

struct FileSystemNames {
  std::optional<std::string> uuid;
  std::optional<std::string> label;
};

// The UUID and label of the file system on the device node or image file at path, its
// path resolved inside the resolver's root; each nothing when it has none, or when the
// device cannot be read. Only a block device or a regular file is probed; it is opened
// without waiting. With the file system type it is mounted as ("ext4", "vfat", ...), only
// the superblocks of that family are looked for; a type that names no family on the
// device (fuseblk, ...) probes for every kind.
FileSystemNames ProbeFileSystemNames(RootResolver &resolver, std::string_view path, std::string_view mountedType = {});

}  // namespace platform::linux_source
