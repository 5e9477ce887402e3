// The input is a mount table's text: the mount table's own parser of the kernel's
// mountinfo lines must give, for every line it takes, the record of libmount's parse of
// that line, and the reading of the whole text (ForEachMountOf) the records of libmount's
// parse of it; nothing may crash or read past the text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/kernel_line_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  fuzz_input::CheckKernelLines(text, [](bool same) {
    if (!same) std::abort();
  });
  return 0;
}
