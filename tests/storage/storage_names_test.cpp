// The name space's path rules, name forms and listing patterns.
#include <gtest/gtest.h>

#include "platform/base/wide_text.h"
#include "platform/storage/name_space.h"
#include "platform/storage/wildcard.h"

namespace {

using platform::storage::ParseStoragePath;

TEST(StoragePath, SplitsCardAndComponents) {
  struct Case {
    std::u16string path;
    std::string card;
    std::vector<std::string> parts;
    bool volume;
  };
  const Case cases[] = {
      {u"\\SD", "SD", {}, false},
      {u"\\SD\\", "SD", {}, false},
      {u"\\SD\\Vol:", "SD", {"Vol:"}, true},
      {u"\\SD\\vol:", "SD", {"vol:"}, false},
      {u"\\SD\\Vol:\\x", "SD", {"Vol:", "x"}, false},
      {u"\\SD Card\\DCIM\\*.*", "SD Card", {"DCIM", "*.*"}, false},
      {u"\\K\u00e4rtchen\\f\u00fc", "K\xc3\xa4rtchen", {"f\xc3\xbc"}, false},
      {u"\\a\xdcff", "a\xff", {}, false},  // an escaped byte turns back into the byte
      {u"\\a\\b\xdc5c"
       u"c",
       "a",
       {"b\\c"},
       false},  // an escaped backslash stays in its name
  };
  for (const Case &c : cases) {
    DWORD error = 0;
    auto parsed = ParseStoragePath(c.path, error);
    ASSERT_TRUE(parsed) << WideToBytes(c.path);
    EXPECT_EQ(parsed->card, c.card);
    EXPECT_EQ(parsed->parts, c.parts);
    EXPECT_EQ(parsed->IsVolume(), c.volume);
  }
}

TEST(StoragePath, RefusesPathsThatCouldLeaveTheCard) {
  const std::u16string refused[] = {u"",        u"SD\\x",     u"\\",        u"\\\\SD",   u"\\SD\\\\x",   u"\\SD\\..\\x",
                                    u"\\SD\\.", u"\\..\\etc", u"\\SD\\a/b", u"\\SD\\..", u"\\SD\\x\\\\", u"\\SD/..\\x"};
  for (const std::u16string &path : refused) {
    DWORD error = 0;
    EXPECT_FALSE(ParseStoragePath(path, error)) << WideToBytes(path);
    EXPECT_EQ(error, ERROR_INVALID_NAME);
  }
}

TEST(StorageNames, RoundTripEveryByteName) {
  const std::string names[] = {"plain", "a\\b", "\\", "caf\xc3\xa9", "bad\xff\xfe", "\xed\xa0\x80", "x\\\xff\\"};
  for (const std::string &name : names) {
    std::u16string wide = platform::storage::NameToWide(name);
    EXPECT_EQ(wide.find(u'\\'), std::u16string::npos);
    EXPECT_EQ(platform::storage::NameToBytes(wide), name);
  }
}

TEST(ListingPattern, Matches) {
  struct Case {
    std::u16string pattern;
    std::u16string name;
    bool matches;
  };
  const Case cases[] = {
      {u"*.*", u"noext", true},      {u"*.*", u".hidden", true},      {u"*", u"a.b.c", true},
      {u"*.txt", u"A.TXT", true},    {u"*.txt", u"a.txt.bak", false}, {u"a?c", u"abc", true},
      {u"a?c", u"ac", false},        {u"readme", u"README", true},    {u"readme", u"readme2", false},
      {u"*a*b*", u"xxaxxbxx", true}, {u"*a*b", u"ba", false},         {u"f\u00fc*", u"f\u00fcr", true},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(platform::storage::MatchesPattern(c.pattern, c.name), c.matches)
        << WideToBytes(c.pattern) << " / " << WideToBytes(c.name);
  }
}

}  // namespace
