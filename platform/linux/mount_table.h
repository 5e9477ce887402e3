// The mount table of a system, read through libmount from a mountinfo file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::linux_source {

struct MountRecord {
  std::string source;  // "/dev/sdb1", or what a pseudo file system names itself
  std::string target;  // the mount point in the system's own name space, decoded
  std::string fsType;
  unsigned major = 0;  // the device of the file system; 0 for one without a block device
  unsigned minor = 0;
  bool pseudo = false;   // proc, sysfs, tmpfs, ...
  bool network = false;  // nfs, cifs, ...
};

// The mounts of a mountinfo text, in its order; what libmount cannot parse is left out.
std::vector<MountRecord> ParseMountInfo(std::string_view text);

// The most a mount table may hold: a system of 50,000 mounts has about 7 MB.
inline constexpr std::size_t kMountTableLimit = 64 * 1024 * 1024;

// The whole text of the mount table of the system under root (/proc/self/mountinfo,
// resolved inside root), or nothing when it cannot be read or is larger than
// kMountTableLimit. The kernel gives every mount an id of its own, so the text changes
// whenever a mount comes or goes.
std::optional<std::string> ReadMountInfoText(const std::string &root);

}  // namespace platform::linux_source
