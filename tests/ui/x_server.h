// A virtual X server of a test's own, and the output of the X tools that look at it.
#pragma once

#include <unistd.h>

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tests/ui/child_process.h"

namespace ui_test {

// What a command prints on its standard output; nothing when it fails.
inline std::optional<std::string> Output(const std::string &command) {
  FILE *pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  std::array<char, 4096> buffer;
  for (size_t got; (got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) out.append(buffer.data(), got);
  return pclose(pipe) == 0 ? std::optional(out) : std::nullopt;
}

inline bool HasCommand(const std::string &name) {
  return Output("command -v " + name).has_value();
}

// Xvfb on the first free display number. It keeps running as it was when its last client
// goes (-noreset): a reset between the program's end and the next start left that start
// without a display to connect to, where several servers started at once on a fresh
// machine.
class XServer {
 public:
  XServer() {
    int ends[2];
    if (pipe(ends) != 0) return;
    server_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-screen", "0",
                                             "1024x768x24"},
                    ChildStreams{.err = "/dev/null", .extraFd = ends[1]});
    close(ends[1]);
    std::string number;
    char c = 0;
    while (read(ends[0], &c, 1) == 1 && c != '\n') number += c;
    close(ends[0]);
    if (!number.empty()) display_ = ":" + number;
  }

  // Empty when the server did not start.
  const std::string &Display() const { return display_; }

 private:
  std::optional<Child> server_;
  std::string display_;
};

}  // namespace ui_test
