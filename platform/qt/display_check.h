// Whether a Qt platform can be opened, asked before Qt is started: Qt ends the process
// when its platform cannot be opened, so the question has to come first.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform::qt {

// Nothing when a platform can be opened; the arguments for QApplication then name the
// platform where Qt would otherwise guess. Else a one-line reason.
std::optional<std::string> WhyNoDisplay(std::vector<std::string> &arguments);

}  // namespace platform::qt
