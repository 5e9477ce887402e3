// System files of the system under a root (sysfs attributes, udev records): read whole up
// to a limit, their paths resolved inside the root (platform/base/path_resolver.h).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/path_resolver.h"

namespace platform::linux_source {

// The most a sysfs attribute or a udev record may hold; a longer one is unreadable.
inline constexpr std::size_t kSystemFileLimit = 64 * 1024;

// The whole text of the system file path names inside the resolver's root; nothing when
// there is none, it is no regular file, or it holds more than kSystemFileLimit bytes.
inline std::optional<std::string> ReadSystemFile(RootResolver &resolver, std::string_view path) {
  return resolver.ReadFile(path, kSystemFileLimit);
}

}  // namespace platform::linux_source
