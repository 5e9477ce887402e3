// The command line of memvista-report.
#pragma once

#include <string>
#include <vector>

namespace report {

enum class Action {
  kReport,   // read the cards and print them
  kHelp,     // print the usage and stop
  kVersion,  // print the program's name and version and stop
  kFail,     // the command line is wrong: print error and exit 2
};

struct ReportOptions {
  Action action = Action::kReport;
  bool json = false;
  bool prometheus = false;  // metrics in the node exporter's textfile format
  bool details = false;     // the typed facts after each card's lines of text
  bool explain = false;     // also say why each mount is a card or not, and where each fact came from
  std::string sysroot = "/";
  std::string output;              // write the report to this file, atomically; "" for standard output
  std::vector<std::string> cards;  // report only these cards (names, mount points or devices); empty for all
  std::string error;               // one line, for kFail
};

ReportOptions ParseReportOptions(int argc, const char *const *argv);

// The exit code when a card named on the command line is not there (the cards that are
// there are reported all the same).
inline constexpr int kCardNotFound = 3;

// The text that --help prints.
std::string UsageText();

// "" when DIR can serve as the system root; else one line saying why not.
std::string CheckSysroot(const std::string &sysroot);

}  // namespace report
