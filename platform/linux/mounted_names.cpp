#include "platform/linux/mounted_names.h"

#include <linux/fs.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/base/small_file.h"

namespace platform::linux_source {

namespace {

// The ext4 driver's request for the file system's UUID (Linux 6.0 and later): the caller
// says how much room it has, the driver fills in the length and the bytes.
struct Ext4UuidRequest {
  std::uint32_t length = 16;
  std::uint32_t flags = 0;
  std::array<std::uint8_t, 16> uuid{};
};
struct Ext4UuidHeader {
  std::uint32_t length;
  std::uint32_t flags;
};
constexpr unsigned long kExt4GetUuid = _IOR('f', 44, Ext4UuidHeader);

// Mounted under these types, a file system is the ext4 driver's (ext2 and ext3 too, where
// the kernel lets that driver serve them; where it does not, the request is refused).
bool IsExtType(std::string_view type) {
  return type == "ext2" || type == "ext3" || type == "ext4";
}

}  // namespace

std::optional<FileSystemNames> AskMountedNames(int folder, std::string_view type) {
  if (folder < 0 || !IsExtType(type)) return std::nullopt;
  Ext4UuidRequest request;
  if (::ioctl(folder, kExt4GetUuid, &request) != 0 || request.length != request.uuid.size()) return std::nullopt;
  std::array<char, FSLABEL_MAX + 1> label{};
  if (::ioctl(folder, FS_IOC_GETFSLABEL, label.data()) != 0) return std::nullopt;

  FileSystemNames names;
  const std::array<std::uint8_t, 16> &u = request.uuid;
  if (std::any_of(u.begin(), u.end(), [](std::uint8_t byte) { return byte != 0; })) {
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", u[0], u[1],
                  u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15]);
    names.uuid = std::string(text, 36);
  }
  std::string_view text = TrimmedEnd(std::string_view(label.data(), ::strnlen(label.data(), FSLABEL_MAX)));
  if (!text.empty()) names.label = std::string(text);
  return names;
}

}  // namespace platform::linux_source
