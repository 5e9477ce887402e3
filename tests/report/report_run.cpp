#include "tests/report/report_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/child_process.h"
#include "tests/support/scripted_card_source.h"

extern char **environ;

namespace report_test {

namespace {

// The dialog's capacity text, written out here apart from the program's own code: the
// figure in KB, MB, GB or TB (powers of 1024), the first unit that leaves less than 1024
// of it (TB at most), with two decimals and a point. The test process never sets a
// locale, so printf writes the point.
std::string CapacityText(std::uint64_t bytes) {
  const char units[] = "KMGT";
  double value = static_cast<double>(bytes) / 1024.0;
  int unit = 0;
  while (value >= 1024.0 && unit < 3) {
    value /= 1024.0;
    ++unit;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %cB", value, units[unit]);
  return text;
}

}  // namespace

CapacityTexts StatvfsTexts(const std::string &folder) {
  struct statvfs figures {};
  if (statvfs(folder.c_str(), &figures) != 0) {
    ADD_FAILURE() << "statvfs fails on " << folder;
    return {};
  }
  std::uint64_t free = static_cast<std::uint64_t>(figures.f_bavail) * figures.f_frsize;
  std::uint64_t total = static_cast<std::uint64_t>(figures.f_blocks) * figures.f_frsize;
  return {CapacityText(total), CapacityText(free), free, total};
}

bool FreeTextBetween(const std::string &text, const CapacityTexts &before, const CapacityTexts &after) {
  double value = 0;
  char unit = 0;
  if (std::sscanf(text.c_str(), "%lf %cB", &value, &unit) != 2) return false;
  const std::string units = "KMGT";
  std::size_t index = units.find(unit);
  if (index == std::string::npos) return false;
  double scale = std::ldexp(1.0, 10 * static_cast<int>(index + 1));
  double low = static_cast<double>(std::min(before.freeBytes, after.freeBytes));
  double high = static_cast<double>(std::max(before.freeBytes, after.freeBytes));
  double shown = value * scale;
  double rounding = 0.005 * scale;  // the two decimals round to nearest
  return shown >= low - rounding && shown <= high + rounding;
}

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

std::string ReadWhole(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

ProgramRun RunProgram(const std::vector<std::string> &argv, const Environment &environment) {
  test_support::TempFolder folder;
  std::string outPath = (folder.path() / "out").string();
  std::string errPath = (folder.path() / "err").string();

  std::vector<std::string> variables;
  for (char **entry = environ; *entry != nullptr; ++entry) {
    std::string variable = *entry;
    bool overridden = false;
    for (const auto &[name, value] : environment) overridden = overridden || variable.starts_with(name + "=");
    if (!overridden) variables.push_back(variable);
  }
  for (const auto &[name, value] : environment) variables.push_back(name + "=" + value);

  std::vector<char *> envp;
  for (std::string &variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  test_support::ChildProcess child(argv, {.in = "/dev/null", .out = outPath, .err = errPath}, envp.data());
  if (!child.Started()) throw std::runtime_error("cannot start " + argv[0]);
  int status = child.Wait();
  ProgramRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadWhole(outPath);
  run.err = ReadWhole(errPath);
  return run;
}

ProgramRun RunReport(const std::vector<std::string> &arguments, const Environment &environment) {
  std::vector<std::string> argv = {MEMVISTA_REPORT_PROGRAM};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  Environment chosen = environment;
  bool named = false;
  for (const auto &[name, value] : environment) named = named || name == "LC_ALL";
  if (!named) chosen.emplace_back("LC_ALL", "C");
  return RunProgram(argv, chosen);
}

std::string JsonReportFaults(const std::string &json) {
  return JsonReportFaults(std::vector<std::string>{json});
}

std::string JsonReportFaults(const std::vector<std::string> &jsons) {
  test_support::TempFolder folder;
  std::vector<std::string> argv = {"python3", MEMVISTA_REPORT_JSON_CHECK, MEMVISTA_REPORT_SCHEMA};
  for (std::size_t i = 0; i < jsons.size(); ++i) {
    argv.push_back(folder.File("report" + std::to_string(i) + ".json", jsons[i]).string());
  }
  ProgramRun check = RunProgram(argv);
  if (check.exitCode == 0) return "";
  return check.out + check.err + (check.exitCode < 0 ? "the check did not end" : "");
}

std::optional<std::vector<ReportCard>> ParseJsonReport(const std::string &json) {
  std::string faults = JsonReportFaults(json);
  if (!faults.empty()) {
    ADD_FAILURE() << "the report's JSON does not hold to its schema:\n" << faults << "\n" << json;
    return std::nullopt;
  }
  QJsonParseError error{};
  QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  if (document.object()["schema_version"].toInt() != 1 || !document.object()["cards"].isArray()) return std::nullopt;
  std::vector<ReportCard> cards;
  for (const QJsonValue &value : document.object()["cards"].toArray()) {
    if (!value.isObject()) return std::nullopt;
    ReportCard card;
    QJsonObject object = value.toObject();
    for (const char *key : {"name", "capacity", "free", "serial", "manufacturer", "card_id"}) {
      if (!object[key].isString()) return std::nullopt;
      card[key] = object[key].toString().toStdString();
    }
    cards.push_back(std::move(card));
  }
  return cards;
}

std::string FixturePath(const std::string &name) {
  return std::string(MEMVISTA_REPORT_FIXTURES) + "/" + name;
}

}  // namespace report_test
