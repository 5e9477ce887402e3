#include "platform/base/wide_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WideText, ValidUtf8BecomesUtf16) {
  EXPECT_EQ(BytesToWide("SD Card"), u"SD Card");
  EXPECT_EQ(BytesToWide("M\xc3\xbcller"), u"M\u00fcller");
  EXPECT_EQ(BytesToWide("\xf0\x9f\x93\xb7"), u"\U0001F4F7");
}

TEST(WideText, EveryByteStringComesBackUnchanged) {
  const std::string names[] = {
      "plain",
      "M\xc3\xbcller",
      "\xff\xfe",
      "caf\xe9",
      "\xc3",
      "\xed\xa0\x80",  // encoded surrogate
      "\xf0\x9f\x93\xb7 and \x80 stray",
      std::string("\xe2\x82", 2),
      "\xc0\xaf",  // overlong
  };
  for (const std::string &name : names) {
    EXPECT_EQ(WideToBytes(BytesToWide(name)), name) << name;
  }
}

TEST(WideText, InvalidBytesAreEscapedOneByOne) {
  std::u16string wide = BytesToWide("a\xff");
  ASSERT_EQ(wide.size(), 2u);
  EXPECT_EQ(wide[1], 0xDCFF);
}

}  // namespace
