#include "cardinfo/display_texts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

constexpr WCHAR kGuard = 0xBEEF;
constexpr int kSlack = 4;

// Runs format into a text buffer followed by guard cells and checks that the text is
// terminated inside the buffer and nothing was written past it.
template <typename Format, typename Value>
std::u16string Formatted(Format format, Value value) {
  WCHAR text[kDisplayTextSize + kSlack];
  std::fill(std::begin(text), std::end(text), kGuard);
  EXPECT_EQ(format(value, text), 1);
  for (int i = kDisplayTextSize; i < kDisplayTextSize + kSlack; ++i)
    EXPECT_EQ(text[i], kGuard) << "written past the text";
  std::u16string result;
  for (int i = 0; i < kDisplayTextSize && text[i] != 0; ++i) result += text[i];
  EXPECT_LT(result.size(), static_cast<std::size_t>(kDisplayTextSize)) << "not terminated";
  return result;
}

struct CapacityCase {
  double bytes;
  std::u16string text;
};

TEST(FormatCapacity, ScalesToTheLargestUnitBelow1024) {
  constexpr double kTera = 1099511627776.0;  // 2^40
  const CapacityCase cases[] = {
      {0, u"0.00 KB"},
      {500, u"0.49 KB"},
      {1023, u"1.00 KB"},
      {1024, u"1.00 KB"},
      {524288, u"512.00 KB"},
      {1048575, u"1024.00 KB"},  // just below 1024 K: rounded, the unit stays
      {1048576, u"1.00 MB"},     // exactly 1024 K moves on
      {1049600, u"1.00 MB"},
      {1000000000, u"953.67 MB"},
      {1073741824, u"1.00 GB"},
      {2147483648.0, u"2.00 GB"},
      {8000000000.0, u"7.45 GB"},
      {kTera - 1, u"1024.00 GB"},
      {kTera, u"1.00 TB"},
      {1100585369600.0, u"1.00 TB"},
      {kTera * 1024, u"1024.00 TB"},  // past T the unit stays T
      {kTera * 1024 * 1024, u"1048576.00 TB"},
      {static_cast<double>(std::numeric_limits<std::uint64_t>::max()), u"16777216.00 TB"},
  };
  for (const CapacityCase &c : cases) {
    EXPECT_EQ(Formatted(FormatCapacity, c.bytes), c.text) << "bytes " << c.bytes;
  }
  EXPECT_EQ(std::u16string(UnitLetters), u"KMGT");
}

struct SerialCase {
  DWORD serial;
  std::u16string text;
};

TEST(FormatVolumeSerial, TwoGroupsOfFourUpperCaseHexDigits) {
  const SerialCase cases[] = {
      {0x1234ABCD, u"1234-ABCD"}, {255, u"0000-00FF"},        {0, u"0000-0000"},
      {0xFFFFFFFF, u"FFFF-FFFF"}, {0xABCD0000, u"ABCD-0000"}, {0x000F00F0, u"000F-00F0"},
  };
  for (const SerialCase &c : cases) {
    EXPECT_EQ(Formatted(FormatVolumeSerial, c.serial), c.text) << "serial " << c.serial;
  }
}

}  // namespace
