// Device properties from the udev database (<root>/run/udev/data/b<major>:<minor>).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/system_files.h"

namespace platform::linux_source {

using UdevProperties = std::map<std::string, std::string, std::less<>>;

// The properties of a database text: every line "E:KEY=VALUE"; other lines are not
// properties. A later line of the same key replaces an earlier one.
UdevProperties ParseUdevProperties(std::string_view text);

// The host path of a block device's database entry.
std::string UdevRecordPath(const std::string &root, unsigned major, unsigned minor);

// The database text of a block device, its path resolved inside the resolver's root;
// nothing when there is none or it holds more than kSystemFileLimit bytes (never a part
// of it).
std::optional<std::string> ReadUdevRecord(RootResolver &resolver, unsigned major, unsigned minor);

// A property's value when it is present and not blank.
std::optional<std::string> PropertyOf(const UdevProperties &properties, std::string_view key);

}  // namespace platform::linux_source
