#include "platform/base/text_format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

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
