#include "platform/base/text_format.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
