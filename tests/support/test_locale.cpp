#include "tests/support/test_locale.h"

#include <gtest/gtest.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/wait.h>

#include <cstdlib>
#include <vector>

#include "tests/support/child_process.h"

namespace test_support {

namespace {

// Opens the locale with LOCPATH set as the locale asks; the old LOCPATH comes back after.
locale_t OpenLocale(const TestLocale &locale) {
  const char *before = std::getenv("LOCPATH");
  std::optional<std::string> saved = before != nullptr ? std::optional<std::string>(before) : std::nullopt;
  if (locale.locPath.empty()) {
    unsetenv("LOCPATH");
  } else {
    setenv("LOCPATH", locale.locPath.c_str(), 1);
  }
  locale_t opened = newlocale(LC_ALL_MASK, locale.name.c_str(), nullptr);
  if (saved) {
    setenv("LOCPATH", saved->c_str(), 1);
  } else {
    unsetenv("LOCPATH");
  }
  return opened;
}

bool Runs(const std::vector<std::string> &arguments) {
  ChildProcess child(arguments, {.in = "/dev/null", .out = "/dev/null"});
  if (!child.Started()) return false;
  // localedef ends with 1 when it only warned; the compiled files tell.
  return WIFEXITED(child.Wait());
}

}  // namespace

std::optional<TestLocale> UsableLocale(const std::string &language, const std::filesystem::path &folder) {
  TestLocale locale{language + ".UTF-8", ""};
  if (locale_t system = OpenLocale(locale)) {
    freelocale(system);
    return locale;
  }
  std::filesystem::path built = folder / "locales";
  std::filesystem::create_directories(built);
  locale.locPath = built.string();
  if (!Runs({"localedef", "--no-archive", "-c", "-i", language, "-f", "UTF-8", (built / locale.name).string()})) {
    ADD_FAILURE() << "localedef (Debian package locales) cannot be run";
    return std::nullopt;
  }
  locale_t compiled = OpenLocale(locale);
  if (compiled == nullptr) {
    ADD_FAILURE() << "localedef did not build " << locale.name << " (are the sources of package locales there?)";
    return std::nullopt;
  }
  freelocale(compiled);
  return locale;
}

void UseLocaleInEnvironment(const TestLocale &locale) {
  setenv("LC_ALL", locale.name.c_str(), 1);
  if (locale.locPath.empty()) {
    unsetenv("LOCPATH");
  } else {
    setenv("LOCPATH", locale.locPath.c_str(), 1);
  }
}

std::string DecimalPointOf(const TestLocale &locale) {
  locale_t opened = OpenLocale(locale);
  if (opened == nullptr) return "";
  std::string point = nl_langinfo_l(RADIXCHAR, opened);
  freelocale(opened);
  return point;
}

}  // namespace test_support
