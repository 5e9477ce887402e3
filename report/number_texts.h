// Numbers of the typed facts as the text and the metrics show them.
#pragma once

#include <cstdio>
#include <string>

namespace report {

// "0x03", "0x1234abcd": a register's number with its digits.
inline std::string HexText(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*x", digits, value);
  return text;
}

// "0781": a USB vendor or product ID as lsusb shows it.
inline std::string UsbIdText(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%04x", value);
  return text;
}

}  // namespace report
