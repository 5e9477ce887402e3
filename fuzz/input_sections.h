// Fuzz inputs made of named sections, so that seeds stay readable and the fuzzer can
// change one text without disturbing the others:
//
//   @@ name argument...
//   content, up to the next line that starts with "@@ "
//
// The newline in front of "@@ " belongs to the separator, not to the content before it.
// Bytes ahead of the first section are ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz_input {

struct Section {
  std::string_view header;   // the rest of the "@@ " line, without its newline
  std::string_view content;  // everything up to the next section
};

inline std::vector<Section> SplitSections(const std::uint8_t *data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  std::vector<Section> sections;
  constexpr std::string_view kMark = "@@ ";
  std::size_t start = text.substr(0, kMark.size()) == kMark ? 0 : text.find("\n@@ ");
  if (start == std::string_view::npos) return sections;
  if (start != 0) ++start;  // skip the newline
  while (start != std::string_view::npos && start < text.size()) {
    std::size_t headerStart = start + kMark.size();
    std::size_t headerEnd = text.find('\n', headerStart);
    if (headerEnd == std::string_view::npos) {
      sections.push_back({text.substr(headerStart), {}});
      break;
    }
    std::size_t next = text.find("\n@@ ", headerEnd);
    std::size_t contentEnd = next == std::string_view::npos ? text.size() : next;
    // An empty content: the next header follows right after this one.
    std::string_view content =
        headerEnd < contentEnd ? text.substr(headerEnd + 1, contentEnd - headerEnd - 1) : std::string_view();
    sections.push_back({text.substr(headerStart, headerEnd - headerStart), content});
    start = next == std::string_view::npos ? next : next + 1;
  }
  return sections;
}

}  // namespace fuzz_input
