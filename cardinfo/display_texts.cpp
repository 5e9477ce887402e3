#include "cardinfo/display_texts.h"

#include "platform/base/text_format.h"

const WCHAR UnitLetters[5] = {u'K', u'M', u'G', u'T', 0};

namespace {

constexpr double kPerUnit = 0.0009765625;  // 2^-10: one step to the next unit
constexpr int kLastUnit = 3;               // "T": larger values stay in T

}  // namespace

int FormatCapacity(double bytes, WCHAR *text) {
  double value = bytes * kPerUnit;
  int unit = 0;
  // A value of exactly 1024 units is shown as 1 of the next unit.
  while (value >= 1024.0 && unit < kLastUnit) {
    value *= kPerUnit;
    ++unit;
  }
  return FormatText(text, kDisplayTextSize, u"%.2f %cB", value, static_cast<int>(UnitLetters[unit])) >= 0 ? 1 : 0;
}

int FormatVolumeSerial(DWORD serial, WCHAR *text) {
  return FormatText(text, kDisplayTextSize, u"%04X-%04X", serial >> 16, serial & 0xFFFFu) >= 0 ? 1 : 0;
}
