// The report's command line and its two outputs, text and JSON.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "report/json_output.h"
#include "report/prometheus_output.h"
#include "report/report_options.h"
#include "report/text_output.h"
#include "tests/support/scripted_card_source.h"

namespace {

using report::Action;

// A whole reading as memvista-report prints it, card by card.
std::string FormatTextReport(const report::DialogReading &reading) {
  if (reading.cards.empty()) return report::FormatTextNoCard(reading.labels, reading.placeholder);
  std::string out;
  for (std::size_t i = 0; i < reading.cards.size(); ++i)
    out += report::FormatTextCard(reading.labels, reading.cards[i], i == 0);
  return out;
}

struct OptionCase {
  std::vector<const char *> args;
  Action action;
  bool json;
  const char *sysroot;
  std::vector<std::string> cards = {};
  std::string output = "";
};

TEST(ReportOptions, ReadsTheCommandLine) {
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
    std::vector<const char *> argv = {"memvista-report"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    report::ReportOptions options = report::ParseReportOptions(static_cast<int>(argv.size()), argv.data());
    std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(options.action, c.action) << shown;
    EXPECT_EQ(options.json, c.json) << shown;
    if (c.action == Action::kFail) {
      EXPECT_FALSE(options.error.empty()) << shown;
      EXPECT_EQ(options.error.find('\n'), std::string::npos) << shown;
    } else {
      EXPECT_EQ(options.sysroot, c.sysroot) << shown;
      EXPECT_EQ(options.cards, c.cards) << shown;
      EXPECT_EQ(options.output, c.output) << shown;
    }
  }
}

TEST(ReportOptions, AcceptsOnlyARootWithAReadableMountTable) {
  test_support::TempFolder root;
  EXPECT_NE(report::CheckSysroot((root.path() / "missing").string()), "");
  EXPECT_NE(report::CheckSysroot(root.path().string()), "") << "no proc/self/mountinfo";
  EXPECT_NE(report::CheckSysroot(root.File("plain").string()), "") << "a file, not a folder";
  root.Folder("proc/self/mountinfo");
  EXPECT_NE(report::CheckSysroot(root.path().string()), "") << "mountinfo is a folder";

  test_support::TempFolder good;
  good.File("proc/self/mountinfo", "");
  EXPECT_EQ(report::CheckSysroot(good.path().string()), "") << "an empty mount table lists no card";
  EXPECT_EQ(report::CheckSysroot(good.path().string() + "/"), "");
}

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

report::DialogReading TwoCards() {
  report::DialogReading reading;
  reading.labels = {u"Drive:", u"Memory:", u"Free:", u"Serial number:", u"Manufacturer:", u"Card identifier:"};
  reading.cards = {{u"SD Card", u"1.88 GB", u"1.20 GB", u"1234-ABCD", u"3-SanDisk", u"1223629"},
                   {u"USB \"x\"", u"7.45 GB", u"", u"", u"", u""}};
  return reading;
}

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

  report::DialogReading none;
  none.labels = {u"Laufwerk:", u"Speicher:", u"Frei:", u"Seriennummer:", u"Hersteller:", u"Kartennummer:"};
  none.placeholder = u"Kein";
  EXPECT_EQ(FormatTextReport(none), "Laufwerk: Kein\n");
}

TEST(ReportTexts, JsonHasOneObjectPerCardInTheListsOrderAndNullForWhatIsNotKnown) {
  std::vector<report::ReportedCard> cards;
  for (const report::CardFacts &facts : TwoCards().cards) cards.push_back({facts, std::nullopt, std::nullopt});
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
  EXPECT_EQ(report::FormatJsonReport({}), "{\"schema_version\": 1, \"cards\": []}\n");
}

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

TEST(ReportTexts, MetricsHaveEveryFamilyWithNoCardToo) {
  std::string empty = report::FormatPrometheus({});
  for (const char *family :
       {"memvista_card_info", "memvista_card_capacity_bytes", "memvista_card_free_bytes", "memvista_card_read_only",
        "memvista_card_life_time_used_ratio", "memvista_card_pre_eol_state"}) {
    EXPECT_NE(empty.find(std::string("# HELP ") + family + " "), std::string::npos) << family;
    EXPECT_NE(empty.find(std::string("# TYPE ") + family + " gauge\n"), std::string::npos) << family;
  }
  EXPECT_EQ(empty.find("{"), std::string::npos) << "no sample without a card";
}

}  // namespace
