// The report's command line and its two outputs, text and JSON.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "report/json_output.h"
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
      {{"cards"}, Action::kFail, false, "/"},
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
      {u"del\x7f c1\x9b", "\"del\x7f c1\xc2\x9b\"", "del\\x7F c1\\x9B"},
      {u"Karte ü €", "\"Karte \xc3\xbc \xe2\x82\xac\"", "Karte \xc3\xbc \xe2\x82\xac"},
      {u"\U0001F4BE disk", "\"\xf0\x9f\x92\xbe disk\"", "\xf0\x9f\x92\xbe disk"},
      // Bytes of a name that is not UTF-8 arrive as U+DC80..U+DCFF.
      {u"bad\xdcff\xdc80", "\"bad\\uDCFF\\uDC80\"", "bad\\xFF\\x80"},
      {std::u16string(u"hi\xd83d", 3), "\"hi\\uD83D\"", "hi\\uD83D"},
      {std::u16string(u"\xd83d"
                      u"x\xde00",
                      3),
       "\"\\uD83Dx\\uDE00\"", "\\uD83Dx\\uDE00"},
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

TEST(ReportTexts, JsonHasOneObjectPerCardInTheListsOrder) {
  EXPECT_EQ(report::FormatJsonReport(TwoCards()),
            "[\n"
            "  {\"card\": \"SD Card\", \"capacity\": \"1.88 GB\", \"free\": \"1.20 GB\", \"serial\": \"1234-ABCD\", "
            "\"manufacturer\": \"3-SanDisk\", \"card_id\": \"1223629\"},\n"
            "  {\"card\": \"USB \\\"x\\\"\", \"capacity\": \"7.45 GB\", \"free\": \"\", \"serial\": \"\", "
            "\"manufacturer\": \"\", \"card_id\": \"\"}\n"
            "]\n");
  report::DialogReading none;
  none.placeholder = u"None";
  EXPECT_EQ(report::FormatJsonReport(none), "[]\n");
}

}  // namespace
