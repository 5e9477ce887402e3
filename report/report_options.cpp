#include "report/report_options.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/base/path_resolver.h"
#include "platform/base/wide_text.h"
#include "platform/linux/mount_table.h"
#include "report/text_output.h"

namespace report {

ReportOptions ParseReportOptions(int argc, const char *const *argv) {
  ReportOptions options;
  auto fail = [&options](std::string why) {
    options.action = Action::kFail;
    options.error = std::move(why) + " (try --help)";
    return options;
  };
  bool sawSysroot = false;
  bool sawOutput = false;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    std::string_view sysrootValue;
    bool isSysroot = false;
    if (optionsEnded || (!argument.starts_with("-") && !argument.empty())) {
      options.cards.emplace_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--help" || argument == "-h") {
      options.action = Action::kHelp;
      return options;
    } else if (argument == "--version" || argument == "-V") {
      options.action = Action::kVersion;
      return options;
    } else if (argument == "--json") {
      options.json = true;
    } else if (argument == "--explain") {
      options.explain = true;
    } else if (argument == "--prometheus") {
      options.prometheus = true;
    } else if (argument == "--details") {
      options.details = true;
    } else if (argument == "--output" || argument.starts_with("--output=")) {
      std::string_view file;
      if (argument == "--output") {
        if (i + 1 >= argc) return fail("option --output needs a file");
        file = argv[++i];
      } else {
        file = argument.substr(std::string_view("--output=").size());
      }
      if (file.empty()) return fail("option --output needs a file");
      if (sawOutput) return fail("option --output given twice");
      sawOutput = true;
      options.output = std::string(file);
    } else if (argument == "--sysroot") {
      if (i + 1 >= argc) return fail("option --sysroot needs a folder");
      sysrootValue = argv[++i];
      isSysroot = true;
    } else if (argument.starts_with("--sysroot=")) {
      sysrootValue = argument.substr(std::string_view("--sysroot=").size());
      isSysroot = true;
    } else if (argument.empty()) {
      return fail("an empty card name");
    } else {
      return fail("unknown option '" + TerminalBytes(argument) + "'");
    }
    if (isSysroot) {
      if (sysrootValue.empty()) return fail("option --sysroot needs a folder");
      if (sawSysroot) return fail("option --sysroot given twice");
      sawSysroot = true;
      options.sysroot = std::string(sysrootValue);
    }
  }
  for (const std::string &card : options.cards) {
    if (card.empty()) return fail("an empty card name");
  }
  if (options.json && options.prometheus) return fail("--json and --prometheus cannot be given together");
  if (options.explain && options.prometheus) return fail("--explain has no metrics: give it without --prometheus");
  if (options.details && (options.json || options.prometheus)) {
    return fail("--details is for the text output: the JSON and the metrics hold every fact already");
  }
  return options;
}

std::string UsageText() {
  return "Usage: memvista-report [--details | --json | --prometheus] [--explain] [--output FILE]\n"
         "                       [--sysroot DIR] [CARD...]\n"
         "Prints, for every storage card, what the Memvista dialog shows: total capacity,\n"
         "free space, volume serial number, manufacturer and card identifier.\n"
         "\n"
         "  CARD           report only this card: its listed name, its mount point or its\n"
         "                 device (\"--\" ends the options, for a name that starts with -)\n"
         "  --details      after each card's lines, its typed facts: mount point, device,\n"
         "                 file system, bytes, bus, decoded card registers or USB device\n"
         "  --json         one JSON document: {\"schema_version\": 1, \"cards\": [...]},\n"
         "                 every fact typed, null where absent (memvista-report(1))\n"
         "  --prometheus   metrics in the Prometheus text format (node exporter textfile)\n"
         "  --explain      also tell, for every mount, why it is a card or not, and for\n"
         "                 every card where each fact came from (with --json: under\n"
         "                 \"explain\", beside \"cards\")\n"
         "  --output FILE  write to FILE instead of standard output, atomically: a\n"
         "                 temporary file in FILE's folder, renamed to FILE when complete\n"
         "  --sysroot DIR  read the system (mount table, sysfs, udev data, mounts) under DIR\n"
         "  -h, --help     print this help\n"
         "  -V, --version  print the version\n"
         "\n"
         "Language: German when the first of LC_ALL, LC_MESSAGES and LANG that is set and not\n"
         "empty names the language \"de\" (de_DE.UTF-8, de_AT, de, ...); English otherwise.\n"
         "\n"
         "Exit codes:\n"
         "  0  the report was printed (an empty one when there is no card)\n"
         "  1  the report (or the help, or the version) could not be made or written\n"
         "  2  a bad option, or a system root that cannot be read\n"
         "  3  a CARD named matches no card; the cards that match are reported\n";
}

std::string CheckSysroot(const std::string &sysroot) {
  std::string shown = TerminalBytes(sysroot);
  struct stat info {};
  if (stat(sysroot.c_str(), &info) != 0) return "cannot read the system root " + shown + ": " + std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return "the system root " + shown + " is not a folder";
  // The mount table as the card source finds it: resolved inside the root, and found as
  // a path only (the source opens it for reading once it is known to be a plain file).
  // It is not read here: the kernel's own table costs a read of every mount, and the
  // source reads it anyway; a plain file tells its size.
  std::string mountTable = TerminalBytes(platform::UnderRoot(sysroot, "/proc/self/mountinfo"));
  platform::Resolved table = platform::RootResolver(sysroot).Open("/proc/self/mountinfo");
  if (!table.fd) return "cannot read the mount table " + mountTable + ": " + std::strerror(table.error);
  struct stat status {};
  if (fstat(table.fd.get(), &status) != 0)
    return "cannot read the mount table " + mountTable + ": " + std::strerror(errno);
  if (S_ISDIR(status.st_mode)) return "cannot read the mount table " + mountTable + ": " + std::strerror(EISDIR);
  if (!S_ISREG(status.st_mode)) return "cannot read the mount table " + mountTable + ": not a regular file";
  if (static_cast<std::uint64_t>(status.st_size) > platform::linux_source::kMountTableLimit) {
    return "cannot read the mount table " + mountTable + ": larger than " +
           std::to_string(platform::linux_source::kMountTableLimit / (1024 * 1024)) + " MiB";
  }
  return "";
}

}  // namespace report
