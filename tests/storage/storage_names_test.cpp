// The name space's path rules, name forms and listing patterns.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/base/wide_text.h"
#include "platform/storage/name_space.h"
#include "platform/storage/wildcard.h"

namespace {

using platform::storage::ParseStoragePath;
using platform::storage::StoragePath;

// A path parsed as a view of its units and as a NUL-terminated text, which must agree:
// the text's parse.
std::optional<StoragePath> ParseBothWays(const std::u16string &path, DWORD &error) {
  DWORD viewError = 0;
  std::optional<StoragePath> view = ParseStoragePath(std::u16string_view(path), viewError);
  std::optional<StoragePath> text = ParseStoragePath(path.c_str(), error);
  const std::string where = WideToBytes(path);
  EXPECT_EQ(view.has_value(), text.has_value()) << where;
  EXPECT_EQ(viewError, error) << where;
  if (view && text) {
    EXPECT_EQ(view->card, text->card) << where;
    EXPECT_TRUE(std::equal(view->parts.begin(), view->parts.end(), text->parts.begin(), text->parts.end())) << where;
  }
  return text;
}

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
      // As many components as a path holds in place, one more, and many more.
      {u"\\SD\\a\\b\\c\\d", "SD", {"a", "b", "c", "d"}, false},
      {u"\\SD\\a\\b\\c\\d\\", "SD", {"a", "b", "c", "d"}, false},
      {u"\\SD\\a\\b\\c\\d\\Vol:", "SD", {"a", "b", "c", "d", "Vol:"}, false},
      {u"\\SD\\1\\2\\3\\4\\5\\6\\7\\8\\9\\10", "SD", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, false},
      {u"\\K\u00e4rtchen\\f\u00fc", "K\xc3\xa4rtchen", {"f\xc3\xbc"}, false},
      {u"\\a\xdcff", "a\xff", {}, false},  // an escaped byte turns back into the byte
      {u"\\a\\b\xdc5c"
       u"c",
       "a",
       {"b\\c"},
       false},  // an escaped backslash stays in its name
      // Units whose low byte is a '.' or a '/' are no dot and no slash.
      {u"\\SD\\\u012e\u012e\\\u022f", "SD", {"\xc4\xae\xc4\xae", "\xc8\xaf"}, false},
      {u"\\SD\\\u012e\\x", "SD", {"\xc4\xae", "x"}, false},
      // Paths whose bytes fill the room a path holds in place, pass it by one, and by far.
      {u"\\" + std::u16string(StoragePath::kInPlace - 2, u'c'), std::string(StoragePath::kInPlace - 2, 'c'), {}, false},
      {u"\\" + std::u16string(StoragePath::kInPlace - 1, u'c'), std::string(StoragePath::kInPlace - 1, 'c'), {}, false},
      {u"\\" + std::u16string(StoragePath::kInPlace, u'c'), std::string(StoragePath::kInPlace, 'c'), {}, false},
      {u"\\SD\\a\\" + std::u16string(StoragePath::kInPlace, u'x'),
       "SD",
       {"a", std::string(StoragePath::kInPlace, 'x')},
       false},
      {u"\\SD\\" + std::u16string(2 * StoragePath::kInPlace, u'x') + u"\\Vol:",
       "SD",
       {std::string(2 * StoragePath::kInPlace, 'x'), "Vol:"},
       false},
      {u"\\SD\\" + std::u16string(StoragePath::kInPlace, u'\u00e9') + u"\\y",
       "SD",
       {[] {
          std::string bytes;
          for (std::size_t i = 0; i < StoragePath::kInPlace; ++i) bytes += "\xc3\xa9";
          return bytes;
        }(),
        "y"},
       false},
  };
  for (const Case &c : cases) {
    DWORD error = 0;
    auto parsed = ParseBothWays(c.path, error);
    ASSERT_TRUE(parsed) << WideToBytes(c.path);
    EXPECT_EQ(parsed->card, c.card);
    EXPECT_EQ(parsed->parts, c.parts);
    EXPECT_EQ(parsed->IsVolume(), c.volume);
    // Each name is followed by a NUL, as the system's calls take it.
    EXPECT_EQ(parsed->card.data()[parsed->card.size()], '\0');
    for (std::string_view part : parsed->parts) EXPECT_EQ(part.data()[part.size()], '\0') << part;
    // A path moved elsewhere shows the same names, from its own bytes, once the room of the
    // first holds others.
    StoragePath moved(std::move(*parsed));
    parsed.emplace();
    std::fill_n(parsed->RoomFor(StoragePath::kInPlace), StoragePath::kInPlace, '#');
    EXPECT_EQ(moved.card, c.card);
    EXPECT_EQ(moved.parts, c.parts);
    EXPECT_EQ(moved.IsVolume(), c.volume);
  }
}

TEST(StoragePath, RefusesPathsThatCouldLeaveTheCard) {
  const std::u16string refused[] = {u"",
                                    u"SD\\x",
                                    u"\\",
                                    u"\\\\SD",
                                    u"\\SD\\\\x",
                                    u"\\SD\\..\\x",
                                    u"\\SD\\.",
                                    u"\\..\\etc",
                                    u"\\SD\\a/b",
                                    u"\\SD\\..",
                                    u"\\SD\\x\\\\",
                                    u"\\SD/..\\x",
                                    u"\\SD\\a\\b\\c\\d\\..",
                                    u"\\SD\\a\\b\\c\\d\\e\\\\"};
  for (const std::u16string &path : refused) {
    DWORD error = 0;
    EXPECT_FALSE(ParseBothWays(path, error)) << WideToBytes(path);
    EXPECT_EQ(error, ERROR_INVALID_NAME);
  }
}

// Every kind of unit, at every place of components from 1 to 9 units long, behind card
// names from 1 to 4 units long, in the card's name and in a component below it.
TEST(StoragePath, TakesEachUnitAtEachPlaceOfAComponent) {
  struct Unit {
    char16_t unit;
    const char *bytes;  // what the component holds there; null when the path is refused
  };
  const Unit units[] = {
      {u'z', "z"},
      {u'\x7f', "\x7f"},
      {u'\u0080', "\xc2\x80"},
      {u'\u00e9', "\xc3\xa9"},
      {u'\u2028', "\xe2\x80\xa8"},
      {u'/', nullptr},
      {0xDCFF, "\xff"},             // an escaped byte
      {0xDC5C, "\\"},               // the escaped backslash
      {0xDC2F, "\xef\xbf\xbd"},     // a lone surrogate no byte makes: never a '/'
      {u'\u5c5c', "\xe5\xb1\x9c"},  // both bytes of the unit are a backslash's
      {u'\u2f2f', "\xe2\xbc\xaf"},  // and a slash's
      {u'\u012e', "\xc4\xae"},      // the low byte is a dot's
      {u'\u022f', "\xc8\xaf"},      // and a slash's
      {u'\u015c', "\xc5\x9c"},      // and a backslash's
  };
  for (std::size_t before = 1; before <= 4; ++before) {
    for (std::size_t length = 1; length <= 9; ++length) {
      for (std::size_t at = 0; at < length; ++at) {
        for (const Unit &u : units) {
          for (bool inCard : {true, false}) {
            std::u16string component(length, u'a');
            component[at] = u.unit;
            std::u16string path = inCard ? u"\\" + component + u"\\" + std::u16string(before, u'p')
                                         : u"\\" + std::u16string(before, u'c') + u"\\" + component;
            DWORD error = 0;
            auto parsed = ParseBothWays(path, error);
            const std::string where = WideToBytes(path) + " at " + std::to_string(at);
            if (u.bytes == nullptr) {
              EXPECT_FALSE(parsed) << where;
              EXPECT_EQ(error, ERROR_INVALID_NAME) << where;
              continue;
            }
            ASSERT_TRUE(parsed) << where;
            std::string expected = std::string(at, 'a') + u.bytes + std::string(length - at - 1, 'a');
            EXPECT_EQ(parsed->card, inCard ? expected : std::string(before, 'c')) << where;
            EXPECT_EQ(parsed->parts, std::vector<std::string>{inCard ? std::string(before, 'p') : expected}) << where;
          }
        }
      }
    }
  }
}

// A backslash at every place of a component splits it there: an empty component is
// refused, a trailing backslash names the folder itself.
TEST(StoragePath, SplitsAtABackslashAtEachPlace) {
  for (std::size_t length = 1; length <= 9; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      std::u16string component(length, u'a');
      component[at] = u'\\';
      DWORD error = 0;
      auto parsed = ParseBothWays(u"\\SD\\" + component, error);
      const std::string where = std::to_string(length) + " units, backslash at " + std::to_string(at);
      if (at == 0) {
        EXPECT_FALSE(parsed) << where;
        EXPECT_EQ(error, ERROR_INVALID_NAME) << where;
        continue;
      }
      ASSERT_TRUE(parsed) << where;
      std::vector<std::string> parts{std::string(at, 'a')};
      if (at + 1 < length) parts.push_back(std::string(length - at - 1, 'a'));
      EXPECT_EQ(parsed->card, "SD") << where;
      EXPECT_EQ(parsed->parts, parts) << where;
      EXPECT_EQ(error, ERROR_SUCCESS) << where;
    }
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

// A name widens as the decoder widens it, with each backslash escaped: every kind of
// byte at every place of names of 1 to 17 bytes, which an ASCII name widens eight bytes
// at a time, and in a room of its own as in a text.
TEST(StorageNames, WidensEachByteAtEachPlaceAsTheDecoderDoes) {
  const char bytes[] = {'z', '\x7f', '\\', '\x80', '\xc3', '\xff', '\0'};
  for (std::size_t length = 1; length <= 17; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (char byte : bytes) {
        std::string name(length, 'a');
        name[at] = byte;
        std::u16string expected = BytesToWide(name);
        std::replace(expected.begin(), expected.end(), u'\\', char16_t{0xDC5C});
        const std::string where = std::to_string(length) + " bytes, " +
                                  std::to_string(static_cast<unsigned char>(byte)) + " at " + std::to_string(at);
        EXPECT_EQ(platform::storage::NameToWide(name), expected) << where;
        std::vector<char16_t> out(expected.size() + 1, u'?');
        std::optional<std::size_t> widened = platform::storage::NameToWideIn(name, out);
        ASSERT_TRUE(widened) << where;
        EXPECT_EQ(std::u16string_view(out.data(), *widened), expected) << where;
        EXPECT_EQ(out[*widened], u'\0') << where;
      }
    }
  }
}

// A name widened into a room is NameToWide's form with a NUL after it, in a room just
// large enough and in larger ones, and refused in a room one unit too small, whatever its
// bytes (ASCII, escaped backslashes, UTF-8, bytes that are not UTF-8).
TEST(StorageNames, WidensIntoARoomAsIntoAText) {
  const std::string names[] = {"",
                               "plain",
                               "a\\b",
                               "\\",
                               "caf\xc3\xa9",
                               "bad\xff\xfe",
                               "\xed\xa0\x80",
                               "x\\\xff\\",
                               "card0001",
                               std::string(259, 'n')};
  for (const std::string &name : names) {
    const std::u16string wide = platform::storage::NameToWide(name);
    for (std::size_t room = wide.size(); room <= name.size() + 2; ++room) {
      std::vector<char16_t> out(room, u'?');
      std::optional<std::size_t> length = platform::storage::NameToWideIn(name, out);
      const std::string where = name.substr(0, 16) + " in " + std::to_string(room) + " units";
      if (room == wide.size()) {
        EXPECT_FALSE(length) << where;
        continue;
      }
      ASSERT_TRUE(length) << where;
      EXPECT_EQ(std::u16string_view(out.data(), *length), wide) << where;
      EXPECT_EQ(out[*length], u'\0') << where;
    }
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
