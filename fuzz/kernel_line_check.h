// The mount table's own parser of the kernel's mountinfo lines against libmount, for the
// fuzz targets that read mount tables.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/mount_table.h"

namespace fuzz_input {

inline bool SameRecord(const platform::linux_source::MountRecord &a, const platform::linux_source::MountRecord &b) {
  return a.id == b.id && a.root == b.root && a.source == b.source && a.target == b.target && a.fsType == b.fsType &&
         a.major == b.major && a.minor == b.minor && a.pseudo == b.pseudo && a.network == b.network &&
         a.readOnly == b.readOnly;
}

// Each line the parser takes gives libmount's record of that line alone, and the reading
// of the whole table with every line kept (ForEachMountOf, the parser and libmount in
// turn) gives the records of libmount's parse of the whole text, ended by a line break. check(false) on any
// difference.
template <typename Check>
void CheckKernelLines(std::string_view text, Check check) {
  using platform::linux_source::MountRecord;
  std::string_view rest = text;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    end = end == std::string_view::npos ? rest.size() : end + 1;
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end);
    std::optional<MountRecord> parsed = platform::linux_source::ParseKernelLine(line);
    if (!parsed) continue;
    std::vector<MountRecord> libmount = platform::linux_source::ParseMountInfo(line);
    check(libmount.size() == 1 && SameRecord(*parsed, libmount[0]));
  }
  std::vector<MountRecord> every;
  platform::linux_source::ForEachMountOf(
      text, [](const platform::linux_source::MountLine &) { return true; },
      [&](MountRecord &&record) { every.push_back(std::move(record)); },
      [&](const platform::linux_source::MountLine &) { check(false); });
  // ForEachMountOf ends a last line without its line break with one; libmount reads a
  // line that ends the text without it up to its first byte 0, if any.
  std::string whole(text);
  if (!whole.empty() && whole.back() != '\n') whole += '\n';
  std::vector<MountRecord> libmount = platform::linux_source::ParseMountInfo(whole);
  check(std::equal(every.begin(), every.end(), libmount.begin(), libmount.end(), SameRecord));
}

}  // namespace fuzz_input
