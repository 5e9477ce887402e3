// The device language: the locale of messages.
#include <cstdlib>
#include <string_view>

#include "platform/window_api.h"

namespace {

constexpr LANGID kEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT);

// The locale that messages follow: the first of LC_ALL, LC_MESSAGES and LANG that is
// set and not empty.
std::string_view MessageLocale() {
  for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char *value = std::getenv(variable);
    if (value != nullptr && value[0] != 0) return value;
  }
  return "C";
}

WORD GermanSublanguage(std::string_view territory) {
  if (territory == "CH") return 0x02;
  if (territory == "AT") return 0x03;
  if (territory == "LU") return 0x04;
  if (territory == "LI") return 0x05;
  return SUBLANG_DEFAULT;
}

}  // namespace

// A locale is language[_territory][.codeset][@modifier]; "de" in any territory is
// German, everything else ("C" and "POSIX" included) English.
LANGID GetSystemDefaultLangID() {
  std::string_view locale = MessageLocale();
  std::string_view name = locale.substr(0, locale.find_first_of(".@"));
  std::size_t underscore = name.find('_');
  std::string_view language = name.substr(0, underscore);
  if (language != "de") return kEnglish;
  std::string_view territory = underscore == std::string_view::npos ? "" : name.substr(underscore + 1);
  return MAKELANGID(LANG_GERMAN, GermanSublanguage(territory));
}
