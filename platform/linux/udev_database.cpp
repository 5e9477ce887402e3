#include "platform/linux/udev_database.h"

#include "platform/base/small_file.h"  // Trimmed
#include "platform/linux/system_files.h"

namespace platform::linux_source {

UdevProperties ParseUdevProperties(std::string_view text) {
  UdevProperties properties;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() < 2 || line.substr(0, 2) != "E:") continue;
    line.remove_prefix(2);
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || equals == 0) continue;
    properties.insert_or_assign(std::string(line.substr(0, equals)), std::string(line.substr(equals + 1)));
  }
  return properties;
}

std::string UdevRecordPath(const std::string &root, unsigned major, unsigned minor) {
  return UnderRoot(root, "/run/udev/data/b" + std::to_string(major) + ":" + std::to_string(minor));
}

std::optional<std::string> ReadUdevRecord(RootResolver &resolver, unsigned major, unsigned minor) {
  return ReadSystemFile(resolver, "/run/udev/data/b" + std::to_string(major) + ":" + std::to_string(minor));
}

std::optional<std::string> PropertyOf(const UdevProperties &properties, std::string_view key) {
  auto found = properties.find(key);
  if (found == properties.end()) return std::nullopt;
  std::string_view value = Trimmed(found->second);
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

}  // namespace platform::linux_source
