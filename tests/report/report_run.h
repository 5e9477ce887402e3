// Runs the memvista-report program built with the tests, and reads its JSON.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace report_test {

struct ProgramRun {
  int exitCode = -1;  // -1 when it did not end normally
  std::string out;
  std::string err;
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// Runs argv (argv[0] a path, or a name looked up in PATH) with this process's environment, the given variables set
// over it, and no standard input.
ProgramRun RunProgram(const std::vector<std::string> &argv, const Environment &environment = {});

// The lines of a text, without their line ends.
std::vector<std::string> Lines(const std::string &text);

// A file's whole content; "" when it cannot be read.
std::string ReadWhole(const std::string &path);

// memvista-report with these arguments, in an English locale unless the environment
// names another.
ProgramRun RunReport(const std::vector<std::string> &arguments, const Environment &environment = {});

// What keeps a text from being a report's JSON as a strict reader takes it (UTF-8 without
// fault, no duplicate key, no lone surrogate) and as the shipped schema describes it; ""
// when nothing does.
std::string JsonReportFaults(const std::string &json);
// The same for many reports at once (one start of the checker); each fault names the
// report's file, report<INDEX>.json.
std::string JsonReportFaults(const std::vector<std::string> &jsons);

// The dialog's texts of one card of the report's JSON: key to string value.
using ReportCard = std::map<std::string, std::string>;

// The cards of a JSON report (checked by JsonReportFaults, a test failure when it finds
// a fault), each with its name and the five texts; nothing when the
// text is not a JSON document of schema version 1 whose cards all have them as strings.
std::optional<std::vector<ReportCard>> ParseJsonReport(const std::string &json);

// The capacity and free-space texts the dialog shows for a folder's file system, from
// statvfs, formatted by the test's own lines, not the program's (a failed statvfs fails
// the test and gives empty texts).
struct CapacityTexts {
  std::string capacity;
  std::string free;
  std::uint64_t freeBytes = 0;
  std::uint64_t totalBytes = 0;
};
CapacityTexts StatvfsTexts(const std::string &folder);

// Whether a free-space text ("78.27 GB") stands for a count between two statvfs readings
// taken before and after the program ran, as far as its two decimals tell: other
// programs write to the same file system meanwhile, by any amount.
bool FreeTextBetween(const std::string &text, const CapacityTexts &before, const CapacityTexts &after);

// The folder of the committed fixture trees.
std::string FixturePath(const std::string &name);

}  // namespace report_test
