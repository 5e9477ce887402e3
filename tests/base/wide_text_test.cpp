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

TEST(WideText, NamesComeBackUnchangedWithACharacterThatIsNotAsciiAtEachPlace) {
  // ASCII is narrowed as its end is looked for: a character that is not ASCII (a letter,
  // a byte that is not UTF-8, a surrogate pair) at each place of names up to twelve bytes
  // long ends it there, and every byte before and after it comes back.
  const std::string plain = "0123456789ab";
  for (const std::string special : {"\xc3\xbc", "\xff", "\xf0\x9f\x93\xb7"}) {
    for (std::size_t length = 1; length <= plain.size(); ++length) {
      for (std::size_t at = 0; at < length; ++at) {
        std::string name = plain.substr(0, length);
        name.replace(at, 1, special);
        EXPECT_EQ(WideToBytes(BytesToWide(name)), name) << length << " " << at;
      }
    }
  }
  for (std::size_t length = 0; length <= plain.size(); ++length) {
    const std::string name = plain.substr(0, length);
    EXPECT_EQ(WideToBytes(std::u16string(name.begin(), name.end())), name) << length;
  }
}

TEST(WideText, InvalidBytesAreEscapedOneByOne) {
  std::u16string wide = BytesToWide("a\xff");
  ASSERT_EQ(wide.size(), 2u);
  EXPECT_EQ(wide[1], 0xDCFF);
}

}  // namespace
