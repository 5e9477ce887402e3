// The UUID (volume serial) of a file system, probed by libblkid on its device node or
// image file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::linux_source {

// The device node or image file at path under root, its path resolved inside root.
// Nothing when the device cannot be read or holds no file system with a UUID. Only a
// block device or a regular file is probed; it is opened without waiting.
std::optional<std::string> ProbeFileSystemUuid(const std::string &root, std::string_view path);

struct FileSystemNames {
  std::optional<std::string> uuid;
  std::optional<std::string> label;
};

// The UUID and label of the file system there, each nothing when it has none (or the
// device cannot be read), probed as above.
FileSystemNames ProbeFileSystemNames(const std::string &root, std::string_view path);

}  // namespace platform::linux_source
