// The report's command line and its two outputs, text and JSON.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

#include "platform/base/wide_text.h"
#include "report/json_output.h"
#include "report/prometheus_output.h"
#include "report/report_options.h"
#include "report/text_output.h"
#include "tests/support/scripted_card_source.h"

namespace {

using report::Action;

// A whole reading as memvista-report prints it, card by card.
std::string FormatTextReport(const report::DialogReading &reading) {
  // An empty reading has its own formatter because there are no facts to print: it needs only the
  // labels and the placeholder, as in "Laufwerk: Kein".
  if (reading.cards.empty()) return report::FormatTextNoCard(reading.labels, reading.placeholder);
  std::string out;
  // The flag is true for the first card alone. Later cards put a blank line before themselves, so
  // plain concatenation separates the cards and leaves no blank line at either end.
  for (std::size_t i = 0; i < reading.cards.size(); ++i)
    out += report::FormatTextCard(reading.labels, reading.cards[i], i == 0);
  return out;
}

// One command line without the program's name, and what parsing it must give. The last two members
// have defaults, so a row that names no card and no output file can stop after the sysroot.
struct OptionCase {
  std::vector<const char *> args;
  Action action;
  bool json;
  const char *sysroot;
  std::vector<std::string> cards = {};
  std::string output = "";
};

// Each row runs through the real parser. The rows pair the accepted spellings of an option
// ("--sysroot X" and "--sysroot=X") with the refused ones: unknown options, a missing or empty
// value, an option given twice, and combinations that exclude each other.
TEST(ReportOptions, ReadsTheCommandLine) {
  // After "--" each argument is a card, even one that looks like an option: "--json -- -odd
  // --json" gives the cards "-odd" and "--json". The json flag is expected as read even where the
  // action is help or a failure, so "--json --prometheus" fails with json true.
  const OptionCase cases[] = {
      {{}, Action::kReport, false, "/"},
      {{"--json"}, Action::kReport, true, "/"},
      {{"--sysroot", "/srv/root", "--json"}, Action::kReport, true, "/srv/root"},
      {{"--sysroot=/srv/root"}, Action::kReport, false, "/srv/root"},
      {{"--json", "--help"}, Action::kHelp, true, "/"},
      {{"-h"}, Action::kHelp, false, "/"},
      {{"--version"}, Action::kVersion, false, "/"},
      {{"--jsn"}, Action::kFail, false, "/"},
      {{"-j"}, Action::kFail, false, "/"},
      {{"SD_CARD", "/media/STICK"}, Action::kReport, false, "/", {"SD_CARD", "/media/STICK"}},
      {{"--json", "--", "-odd", "--json"}, Action::kReport, true, "/", {"-odd", "--json"}},
      {{"--prometheus", "--output", "/var/lib/x.prom"}, Action::kReport, false, "/", {}, "/var/lib/x.prom"},
      {{"--output=cards.json", "--json"}, Action::kReport, true, "/", {}, "cards.json"},
      {{"--details", "CARD"}, Action::kReport, false, "/", {"CARD"}},
      {{"--output"}, Action::kFail, false, "/"},
      {{"--output="}, Action::kFail, false, "/"},
      {{"--output", "a", "--output", "b"}, Action::kFail, false, "/"},
      {{"--json", "--prometheus"}, Action::kFail, true, "/"},
      {{"--explain", "--prometheus"}, Action::kFail, false, "/"},
      {{"--details", "--json"}, Action::kFail, true, "/"},
      {{""}, Action::kFail, false, "/"},
      {{"-"}, Action::kFail, false, "/"},
      {{"--sysroot"}, Action::kFail, false, "/"},
      {{"--sysroot="}, Action::kFail, false, "/"},
      {{"--sysroot", "/a", "--sysroot", "/b"}, Action::kFail, false, "/a"},
  };
  for (const OptionCase &c : cases) {
    // The program's name takes the first place, as in main's argv. No null pointer follows the
    // last argument here, so the parser has to stop by the count it is given.
    std::vector<const char *> argv = {"memvista-report"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    report::ReportOptions options = report::ParseReportOptions(static_cast<int>(argv.size()), argv.data());
    std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(options.action, c.action) << shown;
    EXPECT_EQ(options.json, c.json) << shown;
    // After a failure only the action, the json flag and the message are compared; the row's
    // sysroot, cards and output count only where the parse succeeds.
    if (c.action == Action::kFail) {
      EXPECT_FALSE(options.error.empty()) << shown;
      // The message is one line without a newline at its end, so whoever prints it adds the line's
      // end.
      EXPECT_EQ(options.error.find('\n'), std::string::npos) << shown;
    } else {
      EXPECT_EQ(options.sysroot, c.sysroot) << shown;
      EXPECT_EQ(options.cards, c.cards) << shown;
      EXPECT_EQ(options.output, c.output) << shown;
    }
  }
}

// CheckSysroot answers with an empty string for a root it accepts and with a message for one it
// refuses. The refusals share one folder that is filled step by step, so their order matters: the
// check for a missing mountinfo has to run before anything is created at that path.
TEST(ReportOptions, AcceptsOnlyARootWithAReadableMountTable) {
  test_support::TempFolder root;
  EXPECT_NE(report::CheckSysroot((root.path() / "missing").string()), "");
  EXPECT_NE(report::CheckSysroot(root.path().string()), "") << "no proc/self/mountinfo";
  EXPECT_NE(report::CheckSysroot(root.File("plain").string()), "") << "a file, not a folder";
  // From here on the path exists but cannot be read as a file, so a check for existence alone
  // would wrongly accept this root.
  root.Folder("proc/self/mountinfo");
  EXPECT_NE(report::CheckSysroot(root.path().string()), "") << "mountinfo is a folder";

  // A fresh folder is needed because in the first one the name mountinfo is already taken by a
  // folder.
  test_support::TempFolder good;
  good.File("proc/self/mountinfo", "");
  EXPECT_EQ(report::CheckSysroot(good.path().string()), "") << "an empty mount table lists no card";
  // A trailing slash, as shell completion leaves it, does not change the answer.
  EXPECT_EQ(report::CheckSysroot(good.path().string() + "/"), "");
}

// One text and its two renderings. The JSON form includes the quotes around the string; the
// terminal form has none.
struct EscapeCase {
  std::u16string text;
  std::string json;
  std::string terminal;
};

TEST(ReportTexts, EscapesWhatJsonAndTerminalsCannotTake) {
  const EscapeCase cases[] = {
      {u"SD Card", "\"SD Card\"", "SD Card"},
      {u"", "\"\"", ""},
      {u"a\"b\\c", "\"a\\\"b\\\\c\"", "a\"b\\c"},
      {u"tab\there\n", "\"tab\\u0009here\\u000A\"", "tab\\x09here\\x0A"},
      {u"\x1b[31mred", "\"\\u001B[31mred\"", "\\x1B[31mred"},
      {u"del\x7f c1\x9b", "\"del\\u007F c1\\u009B\"", "del\\x7F c1\\x9B"},
      // Bidirectional and other format controls would reorder or hide what a terminal
      // shows; JSON carries them as they are, since a parser does not show them.
      {u"evil\u202Etxt.exe", "\"evil\u202Etxt.exe\"", "evil\\u202Etxt.exe"},
      {u"a\u2066b\u2069c\u200Fd\u061C", "\"a\u2066b\u2069c\u200Fd\u061C\"", "a\\u2066b\\u2069c\\u200Fd\\u061C"},
      {u"zero\u200Bwidth\uFEFF soft\u00AD line\u2028", "\"zero\u200Bwidth\uFEFF soft\u00AD line\u2028\"",
       "zero\\u200Bwidth\\uFEFF soft\\u00AD line\\u2028"},
      {u"tag\U000E0041", "\"tag\U000E0041\"", "tag\\U000E0041"},
      {u"Karte ü €", "\"Karte \xc3\xbc \xe2\x82\xac\"", "Karte \xc3\xbc \xe2\x82\xac"},
      {u"\U0001F4BE disk", "\"\xf0\x9f\x92\xbe disk\"", "\xf0\x9f\x92\xbe disk"},
      // Bytes of a name that is not UTF-8 arrive as U+DC80..U+DCFF; strict JSON has no
      // form for them, so the string shows U+FFFD (the exact bytes go beside it).
      {u"bad\xdcff\xdc80", "\"bad\xef\xbf\xbd\xef\xbf\xbd\"", "bad\\xFF\\x80"},
      {std::u16string(u"hi\xd83d", 3), "\"hi\xef\xbf\xbd\"", "hi\\uD83D"},
      {std::u16string(u"\xd83d"
                      u"x\xde00",
                      3),
       "\"\xef\xbf\xbdx\xef\xbf\xbd\"", "\\uD83Dx\\uDE00"},
  };
  for (const EscapeCase &c : cases) {
    EXPECT_EQ(report::JsonString(c.text), c.json) << c.json;
    EXPECT_EQ(report::TerminalText(c.text), c.terminal) << c.terminal;
  }
}

// Two cards shared by the text and the JSON test. The second one has quotes in its name and four
// empty facts, so both outputs show how they treat a fact that is not there.
report::DialogReading TwoCards() {
  report::DialogReading reading;
  reading.labels = {u"Drive:", u"Memory:", u"Free:", u"Serial number:", u"Manufacturer:", u"Card identifier:"};
  // The facts stand in the order name, capacity, free space, serial number, manufacturer and card
  // identifier, which is also the order of the labels above.
  reading.cards = {{u"SD Card", u"1.88 GB", u"1.20 GB", u"1234-ABCD", u"3-SanDisk", u"1223629"},
                   {u"USB \"x\"", u"7.45 GB", u"", u"", u"", u""}};
  return reading;
}

// The values start in one column, set by the longest label: "Card identifier:" has 16 characters,
// so with one space each value starts after 17, and "Drive:" gets 11 spaces. A line with an empty
// value ends right after its label, with no padding.
TEST(ReportTexts, TextPutsEachFieldUnderItsLabel) {
  EXPECT_EQ(FormatTextReport(TwoCards()),
            "Drive:           SD Card\n"
            "Memory:          1.88 GB\n"
            "Free:            1.20 GB\n"
            "Serial number:   1234-ABCD\n"
            "Manufacturer:    3-SanDisk\n"
            "Card identifier: 1223629\n"
            "\n"
            "Drive:           USB \"x\"\n"
            "Memory:          7.45 GB\n"
            "Free:\n"
            "Serial number:\n"
            "Manufacturer:\n"
            "Card identifier:\n");

  // With no card the label is not padded to the column: "Laufwerk:" is followed by a single space
  // although "Seriennummer:" is longer.
  report::DialogReading none;
  none.labels = {u"Laufwerk:", u"Speicher:", u"Frei:", u"Seriennummer:", u"Hersteller:", u"Kartennummer:"};
  none.placeholder = u"Kein";
  EXPECT_EQ(FormatTextReport(none), "Laufwerk: Kein\n");
}

// The two kinds of absence differ in the output. A fact the dialog leaves blank stays an empty
// string, while a member that comes from the card's description or its free space is null when
// that part was not given.
TEST(ReportTexts, JsonHasOneObjectPerCardInTheListsOrderAndNullForWhatIsNotKnown) {
  std::vector<report::ReportedCard> cards;
  // The loop reads a member of a temporary directly, which keeps the whole reading alive until the
  // loop ends. Reaching the cards through a function that returns a reference would not extend it
  // before C++23.
  for (const report::CardFacts &facts : TwoCards().cards) cards.push_back({facts, std::nullopt, std::nullopt});
  // These members need the description or the free space. Both cards lack the two, so the same
  // tail ends each object.
  const char *unknown =
      "\"mount_point\": null, \"mount_point_bytes\": null, \"device\": null, \"fs_type\": null, \"label\": null, "
      "\"label_bytes\": null, \"uuid\": null, \"capacity_bytes\": null, \"free_bytes\": null, \"read_only\": null, "
      "\"bus\": null, \"removable\": null, \"card\": null}";
  EXPECT_EQ(
      report::FormatJsonReport(cards),
      std::string("{\"schema_version\": 1, \"cards\": [\n"
                  "  {\"name\": \"SD Card\", \"name_bytes\": null, \"capacity\": \"1.88 GB\", \"free\": \"1.20 GB\", "
                  "\"serial\": \"1234-ABCD\", \"manufacturer\": \"3-SanDisk\", \"card_id\": \"1223629\", ") +
          unknown +
          ",\n"
          "  {\"name\": \"USB \\\"x\\\"\", \"name_bytes\": null, \"capacity\": \"7.45 GB\", \"free\": \"\", "
          "\"serial\": \"\", \"manufacturer\": \"\", \"card_id\": \"\", " +
          unknown + "\n]}\n");
  // An empty list closes on the line it opens on, while a list with cards has its closing bracket
  // on a line of its own.
  EXPECT_EQ(report::FormatJsonReport({}), "{\"schema_version\": 1, \"cards\": []}\n");
}

// The result is null when the whole text is valid UTF-8. Otherwise it is a quoted string of
// lowercase hex for all its bytes, the good ones too: "bad" and 0xFF give 62 61 64 ff.
TEST(ReportTexts, JsonKeepsTheExactBytesOfATextThatIsNotUtf8) {
  const struct {
    std::string bytes;
    std::string exact;
  } cases[] = {
      {"CARD", "null"},
      {"", "null"},
      {"Karte \xc3\xbc", "null"},
      {"bad\xff", "\"626164ff\""},
      {"\xc3", "\"c3\""},              // a sequence cut short
      {"\xed\xa0\x80", "\"eda080\""},  // a surrogate written as UTF-8
      {"\xc0\xaf", "\"c0af\""},        // an overlong slash
  };
  for (const auto &c : cases) EXPECT_EQ(report::JsonExactBytes(c.bytes), c.exact) << c.exact;
}

// Bytes can reach JSON directly or by way of UTF-16, and both ways must give the same string.
// Invalid input yields one U+FFFD for each byte, not one for each broken sequence: E2 82 followed
// by "x" gives two of them and then the "x".
TEST(ReportTexts, JsonStringOfBytesEscapesAndReplacesAsTheUtf16FormDoes) {
  // The text with a zero byte is built with its length, 7, because a std::string made from the
  // bare literal would end at the zero.
  const struct {
    std::string bytes;
    std::string json;
  } cases[] = {
      {"", "\"\""},
      {"/media/pi/EVO 64", "\"/media/pi/EVO 64\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {std::string("nul\0end", 7), "\"nul\\u0000end\""},
      {"\x1f\x20\x7e\x7f", "\"\\u001F ~\\u007F\""},
      {"c1 \xc2\x80 \xc2\x9f", "\"c1 \\u0080 \\u009F\""},  // C1 controls, written as UTF-8
      {"nbsp \xc2\xa0", "\"nbsp \xc2\xa0\""},              // the first character after them
      {"Karte \xc3\xbc \xe2\x82\xac \xf0\x9f\x92\xbe", "\"Karte \xc3\xbc \xe2\x82\xac \xf0\x9f\x92\xbe\""},
      {"\xef\xbf\xbf\xf4\x8f\xbf\xbf", "\"\xef\xbf\xbf\xf4\x8f\xbf\xbf\""},  // U+FFFF, U+10FFFF
      // Each byte that starts no valid sequence shows U+FFFD, and the bytes after it are
      // read again.
      {"bad\xff", "\"bad\xef\xbf\xbd\""},
      {"\x80x", "\"\xef\xbf\xbdx\""},
      {"cut \xc3", "\"cut \xef\xbf\xbd\""},
      {"\xe2\x82x", "\"\xef\xbf\xbd\xef\xbf\xbdx\""},
      {"\xe2\x82\xc3\xbc", "\"\xef\xbf\xbd\xef\xbf\xbd\xc3\xbc\""},
      {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},                                  // overlong
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},                  // a surrogate
      {"\xf4\x90\x80\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},  // past U+10FFFF
      {"\xf0\x9f\x92", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(report::JsonBytesString(c.bytes), c.json) << c.json;
    EXPECT_EQ(report::JsonString(BytesToWide(c.bytes)), c.json) << c.json;
  }
}

// No expected text is written out here, as there are too many inputs: the two ways to JSON are
// compared with each other, and the fixed texts of the test before this one say what the result
// has to be.
TEST(ReportTexts, JsonStringOfBytesAgreesWithTheUtf16FormForEveryByteAndPairOfBytes) {
  // The texts are checked eight bytes (or units) at a time where they are long enough:
  // each byte at each place of a text of two such words and a tail, each pair of bytes
  // across the first words' border, and the three-byte and four-byte leads with every
  // second byte. The bytes' own reading gives what their UTF-16 form gives.
  const std::string plain = "0123456789abcdefghij";
  for (std::size_t at = 0; at < plain.size(); ++at) {
    // The counter is an int because a char type of eight bits could not reach 256 and the loop
    // would not end.
    for (int value = 0; value < 256; ++value) {
      std::string bytes = plain;
      bytes[at] = static_cast<char>(value);
      ASSERT_EQ(report::JsonBytesString(bytes), report::JsonString(BytesToWide(bytes))) << at << " " << value;
    }
  }
  // Place 3 puts both bytes inside the first word. Place 7 puts them at 7 and 8, the last byte of
  // the first word and the first of the second.
  for (std::size_t at : {3, 7}) {
    for (int first = 0; first < 256; ++first) {
      for (int second = 0; second < 256; ++second) {
        std::string bytes = plain;
        bytes[at] = static_cast<char>(first);
        bytes[at + 1] = static_cast<char>(second);
        ASSERT_EQ(report::JsonBytesString(bytes), report::JsonString(BytesToWide(bytes)))
            << at << " " << first << " " << second;
      }
    }
  }
  // In UTF-8 the second byte's range depends on these leads: E0 needs A0 to BF, ED 80 to 9F, F0 90
  // to BF and F4 80 to 8F, while F5 starts no sequence at all. The others take the full 80 to BF.
  for (int lead : {0xe0, 0xe1, 0xed, 0xee, 0xef, 0xf0, 0xf1, 0xf4, 0xf5}) {
    // The range covers the continuation bytes 80 to BF and sixteen values on either side, so both
    // borders of each lead's range are crossed.
    for (int second = 0x70; second < 0xd0; ++second) {
      // One continuation byte completes a three-byte sequence and two complete a four-byte one;
      // the last two endings cut the sequence short.
      for (const char *rest : {"\x80", "\xbf", "\x80\x80", "\xbf\xbf", "x", ""}) {
        // Six letters come first, so the lead and the second byte are the last two of the first
        // eight bytes and the rest starts the next eight: the sequence crosses the border.
        std::string sequence =
            "abcdef" + std::string(1, static_cast<char>(lead)) + static_cast<char>(second) + rest + "z and more";
        ASSERT_EQ(report::JsonBytesString(sequence), report::JsonString(BytesToWide(sequence)))
            << lead << " " << second << " " << rest;
      }
    }
  }
}

TEST(ReportTexts, JsonStringOfBytesAgreesWithTheUtf16FormAtEveryLength) {
  // Texts of every length up to three words, with none, one or two characters that are
  // not written as they are, at every pair of places, so that each such character falls
  // at each place of a word read eight bytes at a time and of the bytes after the last
  // word. Whether the bytes are UTF-8 is read eight at a time too.
  const std::string plain = "0123456789abcdefghijklmnopqrstuvwxyz";
  // The first four are escaped, 0xFF is replaced, and the last two are valid characters of two and
  // three bytes that have to pass unchanged.
  const std::string specials[] = {"\"", "\\", "\x01", "\x7f", "\xff", "\xc3\xbc", "\xe2\x82\xac"};
  for (std::size_t length = 0; length <= 24; ++length) {
    for (std::size_t first = 0; first <= length; ++first) {
      // Equal places put in one character, and a first place below a second place equal to the
      // length also puts in one; only both at the length leave the text plain.
      for (std::size_t second = first; second <= length; ++second) {
        for (const std::string &special : specials) {
          // A place equal to the length puts nothing there.
          std::string bytes = plain.substr(0, length);
          // The later place is replaced first. A special may be up to three bytes long and
          // replaces one, so working from the front would move the second place: three bytes put
          // at 2 would shift place 5 to 7.
          if (second < length) bytes.replace(second, 1, special);
          if (first < second) bytes.replace(first, 1, special);
          ASSERT_EQ(report::JsonBytesString(bytes), report::JsonString(BytesToWide(bytes)))
              << length << " " << first << " " << second;
          // Only the lone 0xFF is not UTF-8: the exact bytes are given for it alone.
          ASSERT_EQ(report::JsonExactBytes(bytes) == "null", bytes.find('\xff') == std::string::npos)
              << length << " " << first << " " << second;
        }
      }
    }
  }
}

// The expected string is built here from the escaping rules, so this test does not depend on the
// byte form being right.
TEST(ReportTexts, JsonStringOfUtf16TakesEachUnitAtEachPlaceAsItIs) {
  // Every unit below U+0100, the surrogates' bounds and a few others, at each place of a
  // text of two words of eight units and a tail.
  const std::u16string plain = u"0123456789abcdefghij";
  std::vector<char16_t> units;
  for (char16_t unit = 0; unit < 0x100; ++unit) units.push_back(unit);
  // These are the values on both sides of a border: two and three bytes in UTF-8 (07FF, 0800), the
  // start and end of the surrogates (D7FF, D800, DFFF, E000), and the change from high to low ones
  // (DBFF, DC00).
  const char16_t others[] = {0x0100, 0x07FF, 0x0800, 0x2028, 0xD7FF, 0xD800,
                             0xDBFF, 0xDC00, 0xDCFF, 0xDFFF, 0xE000, 0xFFFF};
  for (char16_t unit : others) units.push_back(unit);
  for (std::size_t at = 0; at < plain.size(); ++at) {
    for (char16_t unit : units) {
      // The neighbours are plain digits and letters, so a surrogate put in here has no partner and
      // must come out as U+FFFD.
      std::u16string text = plain;
      text[at] = unit;
      std::string json = "\"" + WideToBytes(plain.substr(0, at));
      if (unit == u'"' || unit == u'\\') {
        json += std::string("\\") + static_cast<char>(unit);
      } else if (unit < 0x20 || (unit >= 0x7F && unit <= 0x9F)) {
        const char digits[] = "0123456789ABCDEF";
        json += std::string("\\u00") + digits[unit >> 4] + digits[unit & 0xF];
      } else if (unit >= 0xD800 && unit <= 0xDFFF) {
        json += "\xef\xbf\xbd";  // a lone surrogate
      } else {
        json += WideToBytes(std::u16string(1, unit));
      }
      json += WideToBytes(plain.substr(at + 1)) + "\"";
      // The cast makes a failure show the unit as a number.
      ASSERT_EQ(report::JsonString(text), json) << at << " " << static_cast<unsigned>(unit);
    }
  }
}

// What a UTF-16 unit that stands alone (no surrogate pair) is in a JSON string.
std::string JsonOfUnit(char16_t unit) {
  if (unit == u'"' || unit == u'\\') return std::string("\\") + static_cast<char>(unit);
  // The controls below 0x20, DEL and the C1 range up to 0x9F are escaped; 0xA0 is the first unit
  // after them that is written as it is.
  if (unit < 0x20 || (unit >= 0x7F && unit <= 0x9F)) {
    const char digits[] = "0123456789ABCDEF";
    return std::string("\\u00") + digits[unit >> 4] + digits[unit & 0xF];
  }
  // Surrogates have to be caught before the conversion below, since a lone one has no UTF-8 form
  // of its own.
  if (unit >= 0xD800 && unit <= 0xDFFF) return "\xef\xbf\xbd";  // a lone surrogate
  return WideToBytes(std::u16string(1, unit));
}

TEST(ReportTexts, JsonStringOfUtf16AtEveryLengthKeepsEachUnitAtEachPlace) {
  // Short texts are taken as the two ends of four units each, longer ones as blocks of
  // eight and the block that ends them: a unit that is not plain, at each place of a text
  // of each length up to three blocks, is written as it is, and so is every other unit.
  const std::u16string plain = u"0123456789abcdefghijklmnopqrstuvwxyz";
  const char16_t units[] = {u'"', u'\\', 0x01, 0x1F, 0x7F, 0x80, 0xFF, 0x100, 0x2028, 0xD800, 0xDFFF, 0xFFFF};
  for (std::size_t length = 0; length <= 24; ++length) {
    const std::u16string text = plain.substr(0, length);
    // The unchanged text is checked first, so a failure here points to the length and one further
    // down to the unit put in. Length 0 is covered by this line alone, as the loop over places
    // does not run for it.
    ASSERT_EQ(report::JsonString(text), "\"" + WideToBytes(text) + "\"") << length;
    for (std::size_t at = 0; at < length; ++at) {
      for (char16_t unit : units) {
        std::u16string changed = text;
        changed[at] = unit;
        // The expected string is joined from the part before the place, the unit's own form and
        // the part after it, so a neighbour that is lost, doubled or moved shows as well.
        const std::string json =
            "\"" + WideToBytes(text.substr(0, at)) + JsonOfUnit(unit) + WideToBytes(text.substr(at + 1)) + "\"";
        ASSERT_EQ(report::JsonString(changed), json) << length << " " << at << " " << static_cast<unsigned>(unit);
      }
    }
  }
}

// The output grows at different rates: 3000 controls become 18000 characters, while the mixed text
// goes from 7000 bytes to 10000. A buffer sized by the input's length alone would not hold them.
TEST(ReportTexts, JsonStringsOfLongTextsKeepEveryCharacter) {
  // Texts far longer than a card's room, of plain characters, of escapes only (six bytes
  // for each), and of the two in turn, in both forms.
  const std::string plain(5000, 'x');
  std::string controls;
  std::string controlsJson;
  std::string mixed;
  std::string mixedJson;
  for (int i = 0; i < 3000; ++i) {
    controls += '\x01';
    controlsJson += "\\u0001";
    // Three kinds take turns: a byte that is not UTF-8, letters with a quote to escape, and a
    // character of three bytes. The 0xFF is followed by a letter, so it stays a lone bad byte.
    mixed += i % 3 == 0 ? "\xff" : i % 3 == 1 ? "ab\"" : "\xe2\x82\xac";
    mixedJson += i % 3 == 0 ? "\xef\xbf\xbd" : i % 3 == 1 ? "ab\\\"" : "\xe2\x82\xac";
  }
  // The first member is a reference, and the last two rows bind it to temporary sums. That holds
  // because the rows are initialised in place with braces, which keeps the temporaries as long as
  // the array; a constructor taking the reference would leave it dangling.
  const struct {
    const std::string &bytes;
    std::string json;
  } cases[] = {
      {plain, "\"" + plain + "\""},
      {controls, "\"" + controlsJson + "\""},
      {mixed, "\"" + mixedJson + "\""},
      {plain + controls, "\"" + plain + controlsJson + "\""},
      {controls + plain, "\"" + controlsJson + plain + "\""},
  };
  // A failure names the text by its size, as printing thousands of characters would help nobody.
  for (const auto &c : cases) {
    EXPECT_EQ(report::JsonBytesString(c.bytes), c.json) << c.bytes.size();
    EXPECT_EQ(report::JsonString(BytesToWide(c.bytes)), c.json) << c.bytes.size();
  }
}

report::ReportedCard CardOfSpace(std::uint64_t total, std::uint64_t available) {
  // FreeSpace takes the available bytes before the total, the reverse of this function's
  // parameters. Both are plain 64-bit numbers, so the compiler would not notice a swap.
  report::ReportedCard card{{u"SD", u"", u"", u"", u"", u""}, std::nullopt, platform::FreeSpace{available, total}};
  return card;
}

// The values lie around changes in the number of digits (9 and 10, 9999 and 10000), around powers
// of two, and at the top of the range. The two values just below the maximum carry a "u" because
// they do not fit a signed 64-bit number.
TEST(ReportTexts, JsonNumbersAreTheirDecimalDigitsUpToTheLargestUint64) {
  const struct {
    std::uint64_t value;
    const char *digits;
  } cases[] = {
      {0, "0"},
      {1, "1"},
      {9, "9"},
      {10, "10"},
      {99, "99"},
      {100, "100"},
      {101, "101"},
      {999, "999"},
      {1000, "1000"},
      {1023, "1023"},
      {1024, "1024"},
      {1025, "1025"},
      {9999, "9999"},
      {10000, "10000"},
      {10001, "10001"},
      {100000000, "100000000"},
      {1048575, "1048575"},
      {1048576, "1048576"},
      {999999999, "999999999"},
      {1000000000, "1000000000"},
      {1073741824, "1073741824"},
      {4294967295, "4294967295"},
      {4294967296, "4294967296"},
      {1099511627776, "1099511627776"},
      {9999999999999999999u, "9999999999999999999"},
      {10000000000000000000u, "10000000000000000000"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
  };
  for (const auto &c : cases) {
    std::string json = report::FormatJsonCard(CardOfSpace(c.value, c.value), true);
    // The search includes the comma after each number, so a digit too many at the end would not
    // match.
    EXPECT_NE(json.find(std::string("\"capacity_bytes\": ") + c.digits + ", \"free_bytes\": " + c.digits + ", "),
              std::string::npos)
        << json;
  }
}

// The bytes are worked out from the name: each unit from U+DC80 to U+DCFF gives back one byte, and
// other characters give their UTF-8. The hex appears only if the result is not valid UTF-8. So
// DCC3 and DCBC become C3 BC, which is valid, and give null, while DCC3 alone gives "c3".
TEST(ReportTexts, JsonNameBytesAreThoseTheNameOpensAs) {
  const struct {
    std::u16string name;
    const char *exact;
  } cases[] = {
      {u"SD", "null"},
      {u"SD \"1\"\\", "null"},  // ASCII that is escaped
      {u"Karte \u00fc", "null"},
      {u"bad\xdcff", "\"626164ff\""},          // a byte of a name that is not UTF-8
      {u"\xdcc3\xdcbc", "null"},               // bytes that together are UTF-8
      {u"\xdcc3", "\"c3\""},                   // one of them alone
      {std::u16string(u"\xd83d", 1), "null"},  // a lone surrogate no byte made: U+FFFD
      {u"\u00fc\xdc80", "\"c3bc80\""},         // a byte after a character
  };
  for (const auto &c : cases) {
    report::ReportedCard card{{c.name, u"", u"", u"", u"", u""}, std::nullopt, std::nullopt};
    std::string json = report::FormatJsonCard(card, true);
    // The members before and after are part of the search, so the place of name_bytes in the
    // object is checked along with its value.
    EXPECT_NE(json.find(std::string(", \"name_bytes\": ") + c.exact + ", \"capacity\": "), std::string::npos) << json;
  }
}

// The first card has a full set of registers and the second is seen through USB with much left
// unset. Together they fix the order of the members, the two shapes of "card", and which unset
// values become null.
TEST(ReportTexts, JsonCardOfEachKindHasItsMembersInOrder) {
  platform::linux_source::CardDescription mmc;
  // The last byte is not UTF-8, so the path is shown with U+FFFD and its exact bytes follow in hex
  // in mount_point_bytes.
  mmc.mountPoint = "/media/a\xff";
  mmc.device = "/dev/mmcblk0p1";
  mmc.fsType = "exfat";
  mmc.label = "EVO \"64\"";
  mmc.uuid = "5E21-0A7C";
  mmc.readOnly = true;
  mmc.bus = "mmc";
  mmc.removable = true;
  platform::registers::CardRegisters registers;
  registers.type = "SD";
  // Zero is a value here, not a sign of absence: it has to be printed as 0 and not as null.
  registers.manufacturerId = 0;
  registers.oemId = 65535;
  registers.oemText = "SM";
  registers.productName = "EC1S5";
  registers.revision = "3.0";
  registers.serial = std::numeric_limits<std::uint32_t>::max();
  registers.manufactured = "2021-03";
  registers.csdVersion = 2;
  registers.capacityClass = "SDXC";
  // This differs on purpose from the total in the free space below: capacity_bytes comes from the
  // file system's figure and csd_capacity_bytes from this register.
  registers.csdCapacity = 64047022080;
  registers.specVersion = "6.XX";
  registers.speedClass = 10;
  registers.uhsSpeedGrade = 3;
  registers.videoSpeedClass = 30;
  registers.appPerformanceClass = 2;
  registers.allocationUnit = 4194304;
  registers.preferredEraseSize = 1024;
  registers.extCsdRevision = 8;
  // The estimate is written as words: 1 becomes "0-10 %" and 11 becomes "exceeded".
  registers.lifeTimeA = platform::registers::LifeTimeEstimate{1};
  registers.lifeTimeB = platform::registers::LifeTimeEstimate{11};
  registers.preEol = platform::registers::PreEolState::kUrgent;
  mmc.registers = registers;
  platform::linux_source::CardDescription usb;
  usb.mountPoint = "/media/stick";
  usb.device = "/dev/sda1";
  usb.fsType = "vfat";
  // The vendor id is printed in decimal, so 0x0781 appears as 1921. The product id 0 stays 0,
  // while the product's name, which is not set, becomes null.
  usb.usb = platform::linux_source::UsbDescription{0x0781, 0, "SanDisk", std::nullopt, "4C53", true, true};
  const report::CardFacts facts{u"SD Card", u"59.64 GB", u"0.00 KB", u"5E21-0A7C", u"27-Technaxx", u"1"};
  const report::ReportedCard cards[] = {{facts, mmc, platform::FreeSpace{0, 64034439168}}, {facts, usb, std::nullopt}};
  const std::string texts =
      "{\"name\": \"SD Card\", \"name_bytes\": null, \"capacity\": \"59.64 GB\", \"free\": \"0.00 KB\", \"serial\": "
      "\"5E21-0A7C\", \"manufacturer\": \"27-Technaxx\", \"card_id\": \"1\", ";
  // With the flag true the card writes the list's opening bracket before itself, and with false a
  // comma. Neither call closes the list, so the caller writes the cards in order and adds the end.
  EXPECT_EQ(report::FormatJsonCard(cards[0], true),
            "[\n  " + texts +
                "\"mount_point\": \"/media/a\xef\xbf\xbd\", \"mount_point_bytes\": \"2f6d656469612f61ff\", "
                "\"device\": \"/dev/mmcblk0p1\", \"fs_type\": \"exfat\", \"label\": \"EVO \\\"64\\\"\", "
                "\"label_bytes\": null, \"uuid\": \"5E21-0A7C\", \"capacity_bytes\": 64034439168, \"free_bytes\": 0, "
                "\"read_only\": true, \"bus\": \"mmc\", \"removable\": true, \"card\": {\"kind\": \"mmc\", \"type\": "
                "\"SD\", \"manufacturer_id\": 0, \"oem_id\": 65535, \"oem\": \"SM\", \"product\": \"EC1S5\", "
                "\"revision\": \"3.0\", \"serial\": 4294967295, \"manufactured\": \"2021-03\", \"csd_version\": 2, "
                "\"capacity_class\": \"SDXC\", \"csd_capacity_bytes\": 64047022080, \"sd_spec_version\": \"6.XX\", "
                "\"speed_class\": 10, \"uhs_speed_grade\": 3, \"video_speed_class\": 30, \"app_performance_class\": 2, "
                "\"allocation_unit_bytes\": 4194304, \"preferred_erase_size_bytes\": 1024, \"ext_csd_revision\": 8, "
                "\"life_time_a\": \"0-10 %\", \"life_time_b\": \"exceeded\", \"pre_eol\": \"urgent\"}}");
  // An unset label, uuid, bus or removable flag becomes null, but read_only is false, since a
  // description is there. Without one it would be null too.
  EXPECT_EQ(report::FormatJsonCard(cards[1], false),
            ",\n  " + texts +
                "\"mount_point\": \"/media/stick\", \"mount_point_bytes\": null, \"device\": \"/dev/sda1\", "
                "\"fs_type\": \"vfat\", \"label\": null, \"label_bytes\": null, \"uuid\": null, \"capacity_bytes\": "
                "null, \"free_bytes\": null, \"read_only\": false, \"bus\": null, \"removable\": null, \"card\": "
                "{\"kind\": \"usb\", \"vendor_id\": 1921, \"product_id\": 0, \"vendor\": \"SanDisk\", \"product\": "
                "null, \"serial\": \"4C53\", \"mass_storage\": true, \"card_reader\": true, \"note\": \"a card's own "
                "identity cannot be read through a USB card reader: these are the reader's\"}}");
}

TEST(ReportTexts, MetricLabelValuesCarryTheFormatsEscapes) {
  const struct {
    std::string bytes;
    std::string label;
  } cases[] = {
      {"SD_CARD", "SD_CARD"},
      {"My \"Card\"", "My \\\"Card\\\""},
      {"back\\slash", "back\\\\slash"},
      {"two\nlines", "two\\nlines"},
      {"Karte \xc3\xbc", "Karte \xc3\xbc"},
      {"bad\xff", "bad\xef\xbf\xbd"},  // a label value is UTF-8
  };
  for (const auto &c : cases) EXPECT_EQ(report::PrometheusLabelValue(c.bytes), c.label) << c.bytes;
}

// The HELP and TYPE lines do not depend on the cards, so a scrape finds the same families whether
// or not a card is inserted.
TEST(ReportTexts, MetricsHaveEveryFamilyWithNoCardToo) {
  std::string empty = report::FormatPrometheus({});
  for (const char *family :
       {"memvista_card_info", "memvista_card_capacity_bytes", "memvista_card_free_bytes", "memvista_card_read_only",
        "memvista_card_life_time_used_ratio", "memvista_card_pre_eol_state"}) {
    EXPECT_NE(empty.find(std::string("# HELP ") + family + " "), std::string::npos) << family;
    EXPECT_NE(empty.find(std::string("# TYPE ") + family + " gauge\n"), std::string::npos) << family;
  }
  // Labels stand in braces, so the absence of a brace shows that no labelled sample was written.
  EXPECT_EQ(empty.find("{"), std::string::npos) << "no sample without a card";
}

}  // namespace
