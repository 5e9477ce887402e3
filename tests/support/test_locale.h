// Real locales for tests, built with localedef where the machine lacks them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace test_support {

struct TestLocale {
  std::string name;     // "de_DE.UTF-8"
  std::string locPath;  // the folder to give as LOCPATH; empty when the system has the locale
};

// The locale language_TERRITORY.UTF-8 ("de_DE"): the system's own when it has one, else
// compiled by localedef from the system's locale sources into a folder below folder.
// Nothing (and a failure of the test) when neither works.
std::optional<TestLocale> UsableLocale(const std::string &language, const std::filesystem::path &folder);

// Sets LC_ALL (and LOCPATH, or removes it) in this process's environment for the locale,
// so that setlocale(LC_ALL, "") and programs started afterwards use it.
void UseLocaleInEnvironment(const TestLocale &locale);

// The decimal point of numbers in the locale, as the C library formats them; empty when
// the locale cannot be opened.
std::string DecimalPointOf(const TestLocale &locale);

}  // namespace test_support
