#include "platform/base/text_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/scripted_card_source.h"
#include "tests/support/test_locale.h"

namespace {

std::u16string Text(const WCHAR *buffer) {
  return std::u16string(buffer);
}

TEST(FormatText, ConversionsTheProgramUses) {
  WCHAR buffer[40];
  EXPECT_EQ(FormatText(buffer, 40, u"%s v%.2f", u"Memvista", 1.0), 14);
  EXPECT_EQ(Text(buffer), u"Memvista v1.00");
  FormatText(buffer, 40, u"%04X-%04X", 0x12u, 0xABCDu);
  EXPECT_EQ(Text(buffer), u"0012-ABCD");
  FormatText(buffer, 40, u"%u-%s", 3u, u"SanDisk");
  EXPECT_EQ(Text(buffer), u"3-SanDisk");
  FormatText(buffer, 40, u"%.2f %cB", 953.674, static_cast<int>(u'M'));
  EXPECT_EQ(Text(buffer), u"953.67 MB");
  FormatText(buffer, 40, u"%u", 4294967295u);
  EXPECT_EQ(Text(buffer), u"4294967295");
  FormatText(buffer, 40, u"\\%s\\Vol:", u"SD Card");
  EXPECT_EQ(Text(buffer), u"\\SD Card\\Vol:");
  FormatText(buffer, 40, u"100%%");
  EXPECT_EQ(Text(buffer), u"100%");
}

struct FixedCase {
  const WCHAR *format;
  double value;
  std::u16string text;
};

TEST(FormatText, FixedPointRoundsTheExactValueToTheNearestAndATieToEven) {
  constexpr double kTwoTo64 = 18446744073709551616.0;
  const FixedCase cases[] = {
      {u"%.2f", 0.0, u"0.00"},
      {u"%.2f", 1.0, u"1.00"},
      {u"%.2f", 0.125, u"0.12"},  // ties, exact in binary
      {u"%.2f", 0.375, u"0.38"},
      {u"%.2f", 0.625, u"0.62"},
      {u"%.0f", 0.5, u"0"},
      {u"%.0f", 2.5, u"2"},
      {u"%.0f", 3.5, u"4"},
      {u"%.3f", 0.0625, u"0.062"},
      {u"%.2f", 0.005, u"0.01"},  // a little above its decimal
      {u"%.2f", 0.015, u"0.01"},  // a little below it
      {u"%.1f", 0.35, u"0.3"},
      {u"%.3f", 1024.005, u"1024.005"},
      {u"%.2f", 1023.995, u"1024.00"},
      {u"%.2f", 1023.9990234375, u"1024.00"},  // 1048575 bytes in K
      {u"%.2f", 25.2421875, u"25.24"},
      {u"%.3f", 1.0 / 3, u"0.333"},
      {u"%.0f", 2.0 / 3, u"1"},
      {u"%.2f", 0.0009765625, u"0.00"},    // 2^-10: one byte in K
      {u"%.2f", 0.000244140625, u"0.00"},  // 2^-12
      {u"%.3f", 0.000732421875, u"0.001"},
      {u"%.2f", 5e-324, u"0.00"},  // the least subnormal
      {u"%.2f", 9007199254740992.0, u"9007199254740992.00"},
      {u"%.2f", 9223372036854775808.0, u"9223372036854775808.00"},
      {u"%.2f", kTwoTo64 - 2048, u"18446744073709549568.00"},  // the last double below 2^64
      {u"%.2f", kTwoTo64, u"18446744073709551616.00"},
      {u"%.2f", -0.0, u"-0.00"},
      {u"%.0f", -1.5, u"-2"},
      {u"%.2f", std::numeric_limits<double>::infinity(), u"inf"},
      {u"%.2f", std::numeric_limits<double>::quiet_NaN(), u"nan"},
      {u"%f", 0.1, u"0.100000"},
  };
  for (const FixedCase &c : cases) {
    WCHAR buffer[40];
    EXPECT_EQ(FormatText(buffer, 40, c.format, c.value), static_cast<int>(c.text.size())) << c.value;
    EXPECT_EQ(Text(buffer), c.text) << c.value;
  }
}

TEST(FormatText, FixedPointGivesToCharsDigitsForValuesAcrossTheRange) {
  // Byte counts in each unit as the capacity texts scale them, decimals just around the
  // halves, and doubles of every exponent from bit patterns: each with zero to three
  // decimals, against std::to_chars.
  std::vector<double> values;
  for (std::uint64_t bytes :
       {0ull,          1ull,          511ull,           512ull,          1023ull,
        1024ull,       1025ull,       5119ull,          5120ull,         999999ull,
        1000000ull,    1048575ull,    1048576ull,       26464256ull,     1000000000ull,
        1073741823ull, 8000000000ull, 1099511627775ull, 270553174016ull, 18446744073709551615ull}) {
    for (double scale = 1.0; scale > 1e-13; scale /= 1024) values.push_back(static_cast<double>(bytes) * scale);
  }
  for (int i = 0; i < 20000; ++i) {
    double half = (i / 2 + 0.5) / 1000;
    values.push_back(std::nextafter(half, 0.0));
    values.push_back(half);
    values.push_back(std::nextafter(half, 1.0));
  }
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  for (int i = 0; i < 20000; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    // Exponents from 2^-70 to 2^70: both sides of the bounds of the integer reckoning.
    std::uint64_t exponent = 1023 - 70 + (state >> 33) % 141;
    values.push_back(std::bit_cast<double>((exponent << 52) | (state & ((std::uint64_t{1} << 52) - 1))));
  }
  const WCHAR *formats[] = {u"%.0f", u"%.1f", u"%.2f", u"%.3f"};
  for (double value : values) {
    for (int precision = 0; precision <= 3; ++precision) {
      char expected[400];
      *std::to_chars(expected, expected + sizeof expected - 1, value, std::chars_format::fixed, precision).ptr = '\0';
      WCHAR buffer[400];
      FormatText(buffer, 400, formats[precision], value);
      ASSERT_EQ(Text(buffer), std::u16string(expected, expected + std::char_traits<char>::length(expected)))
          << expected << " with " << precision << " decimals";
    }
  }
}

// What printf writes for an integer conversion: the digits of std::to_chars (the hex
// ones in the case asked), a '-' before a negative value's digits, and a width filled with
// spaces on the left, with spaces on the right for '-', or with zeros after the sign for
// '0'.
std::u16string PrintfIntegerText(char conversion, bool left, bool zero, int width, std::int64_t value) {
  char digits[24];
  char *end = digits;
  if (conversion == 'd') {
    end = std::to_chars(digits, digits + sizeof digits, static_cast<int>(value)).ptr;
  } else {
    end = std::to_chars(digits, digits + sizeof digits, static_cast<unsigned>(value), conversion == 'u' ? 10 : 16).ptr;
  }
  std::string text(digits, end);
  if (conversion == 'X') {
    for (char &c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  std::size_t pad = width > static_cast<int>(text.size()) ? width - text.size() : 0;
  if (left) {
    text.append(pad, ' ');
  } else if (zero) {
    text.insert(text[0] == '-' ? 1 : 0, pad, '0');
  } else {
    text.insert(0, pad, ' ');
  }
  return std::u16string(text.begin(), text.end());
}

TEST(FormatText, IntegersGiveToCharsDigitsWithTheirFlagsAndWidths) {
  // The bounds of each type, every power of two and ten and its neighbours, each through
  // each conversion, flag and width.
  std::vector<std::int64_t> values = {0, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                                      std::numeric_limits<unsigned>::max()};
  for (std::int64_t power = 1; power <= std::numeric_limits<unsigned>::max(); power *= 2) {
    for (std::int64_t value : {power - 1, power, power + 1, -power, 1 - power}) values.push_back(value);
  }
  for (std::int64_t power = 10; power <= std::numeric_limits<unsigned>::max(); power *= 10) {
    for (std::int64_t value : {power - 1, power, power + 1, -power, 1 - power}) values.push_back(value);
  }
  struct Flags {
    const char *text;
    bool left;
    bool zero;
  };
  const Flags flagSets[] = {{"", false, false}, {"-", true, false}, {"0", false, true}};
  for (char conversion : {'u', 'd', 'x', 'X'}) {
    for (const Flags &flags : flagSets) {
      for (int width : {0, 1, 4, 8, 12}) {
        std::string format =
            std::string("<%") + flags.text + (width > 0 ? std::to_string(width) : "") + conversion + ">";
        std::u16string wideFormat(format.begin(), format.end());
        for (std::int64_t value : values) {
          WCHAR buffer[40];
          if (conversion == 'd') {
            FormatText(buffer, 40, wideFormat.c_str(), static_cast<int>(value));
          } else {
            FormatText(buffer, 40, wideFormat.c_str(), static_cast<unsigned>(value));
          }
          ASSERT_EQ(Text(buffer), u"<" + PrintfIntegerText(conversion, flags.left, flags.zero, width, value) + u">")
              << format << " of " << value;
        }
      }
    }
  }
}

TEST(FormatText, CutsAtCapacityAndAlwaysTerminates) {
  WCHAR buffer[8];
  buffer[7] = u'#';
  EXPECT_EQ(FormatText(buffer, 8, u"\\%s\\Vol:", u"A long card name"), -1);
  EXPECT_EQ(Text(buffer), u"\\A long");
  EXPECT_EQ(FormatText(buffer, 8, u"%s", u"1234567"), 7);
  EXPECT_EQ(FormatText(buffer, 8, u"%s", u"12345678"), -1);
  EXPECT_EQ(Text(buffer), u"1234567");
  EXPECT_EQ(FormatText(buffer, 1, u"%s", u"x"), -1);
  EXPECT_EQ(buffer[0], 0);
}

// Each conversion cut at every capacity: the text is what fits of the whole one, always
// terminated, nothing written past the capacity, and -1 exactly where something was left
// out. The whole text goes straight into the buffer where it fits, and piece by piece
// where it does not, so both ways are taken.
struct CutCase {
  const char *name;
  std::u16string whole;
  int (*format)(WCHAR *buffer, std::size_t capacity);
};

TEST(FormatText, EachConversionCutAtEveryCapacityKeepsWhatFits) {
  const CutCase cases[] = {
      {"literal", u"\\Vol:\u00B5\U0001F4BE",
       [](WCHAR *b, std::size_t c) { return FormatText(b, c, u"\\Vol:\u00B5\U0001F4BE"); }},
      {"text", u"<SD \u00E9t\u00E9 card 0001>",
       [](WCHAR *b, std::size_t c) { return FormatText(b, c, u"<%s>", u"SD \u00E9t\u00E9 card 0001"); }},
      {"two texts", u"\\card0001\\photo.jpg",
       [](WCHAR *b, std::size_t c) { return FormatText(b, c, u"%s\\%s", u"\\card0001", u"photo.jpg"); }},
      {"null text", u"(null)", [](WCHAR *b, std::size_t c) { return FormatText(b, c, u"%s", nullptr); }},
      {"text with width", u"   ab|ab   ",
       [](WCHAR *b, std::size_t c) { return FormatText(b, c, u"%5s|%-5s", u"ab", u"ab"); }},
      {"serial", u"0012-ABCD", [](WCHAR *b, std::size_t c) { return FormatText(b, c, u"%04X-%04X", 0x12u, 0xABCDu); }},
      {"integers", u"42    |  -17|-0017|4294967295|ff",
       [](WCHAR *b, std::size_t c) {
         return FormatText(b, c, u"%-6u|%5d|%05d|%u|%x", 42u, -17, -17, 4294967295u, 255u);
       }},
      {"capacity", u"25.24 MB",
       [](WCHAR *b, std::size_t c) { return FormatText(b, c, u"%.2f %cB", 25.2421875, static_cast<int>(u'M')); }},
      {"fixed with width", u"   1.50|1.5  |001.500",
       [](WCHAR *b, std::size_t c) { return FormatText(b, c, u"%7.2f|%-5.1f|%07.3f", 1.5, 1.5, 1.5); }},
      {"fixed by to_chars", u"-2.50|0.100000",
       [](WCHAR *b, std::size_t c) { return FormatText(b, c, u"%.2f|%f", -2.5, 0.1); }},
      {"percent and letter", u"100% \u00B5",
       [](WCHAR *b, std::size_t c) { return FormatText(b, c, u"100%% %c", static_cast<int>(u'\u00B5')); }},
  };
  for (const CutCase &c : cases) {
    for (std::size_t capacity = 0; capacity <= c.whole.size() + 2; ++capacity) {
      WCHAR buffer[64];
      std::fill(std::begin(buffer), std::end(buffer), u'#');
      const int result = c.format(buffer, capacity);
      const std::size_t kept = capacity == 0 ? 0 : std::min(capacity - 1, c.whole.size());
      const bool whole = capacity > c.whole.size();
      EXPECT_EQ(result, whole ? static_cast<int>(c.whole.size()) : -1) << c.name << " in " << capacity;
      if (capacity > 0) {
        EXPECT_EQ(std::u16string(buffer, kept), c.whole.substr(0, kept)) << c.name << " in " << capacity;
        EXPECT_EQ(buffer[kept], 0) << c.name << " in " << capacity;
      }
      for (std::size_t i = capacity; i < std::size(buffer); ++i) {
        ASSERT_EQ(buffer[i], u'#') << c.name << " in " << capacity << " wrote at " << i;
      }
    }
  }
}

TEST(FormatText, UnknownConversionFails) {
  WCHAR buffer[8];
  EXPECT_EQ(FormatText(buffer, 8, u"a%qb"), -1);
  EXPECT_EQ(Text(buffer), u"a");
}

// The program's numbers read the same in every locale: a decimal point, never a comma,
// and no grouping, also when the process runs under a locale that writes numbers
// otherwise (as the Qt display makes it do).
class FormatTextInLocale : public ::testing::TestWithParam<const char *> {
 protected:
  void TearDown() override { std::setlocale(LC_ALL, "C"); }
  test_support::TempFolder folder_;
};

TEST_P(FormatTextInLocale, NumbersIgnoreTheProcessLocale) {
  std::optional<test_support::TestLocale> locale = test_support::UsableLocale(GetParam(), folder_.path());
  ASSERT_TRUE(locale);
  ASSERT_EQ(test_support::DecimalPointOf(*locale), ",") << locale->name << " is no decimal-comma locale";
  test_support::UseLocaleInEnvironment(*locale);
  ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr);

  WCHAR buffer[40];
  FormatText(buffer, 40, u"%s v%.2f", u"Memvista", 1.0);
  EXPECT_EQ(Text(buffer), u"Memvista v1.00");
  FormatText(buffer, 40, u"%.2f %cB", 251.974, static_cast<int>(u'G'));
  EXPECT_EQ(Text(buffer), u"251.97 GB");
  FormatText(buffer, 40, u"%f|%.0f|%08.3f", 1234567.5, 2.5, -3.14159);
  EXPECT_EQ(Text(buffer), u"1234567.500000|2|-003.142");
  FormatText(buffer, 40, u"%u %d %x %X %05u", 4294967295u, -1234567, 0xabcdefu, 0xabcdefu, 42u);
  EXPECT_EQ(Text(buffer), u"4294967295 -1234567 abcdef ABCDEF 00042");
}

INSTANTIATE_TEST_SUITE_P(DecimalComma, FormatTextInLocale, ::testing::Values("de_DE", "fr_FR"),
                         [](const ::testing::TestParamInfo<const char *> &testCase) {
                           return std::string(testCase.param);
                         });

}  // namespace
