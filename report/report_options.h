// The command line of memvista-report.
#pragma once

#include <string>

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
  bool explain = false;  // also say why each mount is a card or not, and where each fact came from
  std::string sysroot = "/";
  std::string error;  // one line, for kFail
};

ReportOptions ParseReportOptions(int argc, const char *const *argv);

// The text that --help prints.
std::string UsageText();

// "" when DIR can serve as the system root; else one line saying why not.
std::string CheckSysroot(const std::string &sysroot);

}  // namespace report
