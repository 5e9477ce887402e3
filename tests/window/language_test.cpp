#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/window_api.h"

namespace {

struct LocaleCase {
  const char *all;
  const char *messages;
  const char *lang;
  LANGID expected;
};

constexpr LANGID kEnglish = 0x0409;

class SavedVariable {
 public:
  explicit SavedVariable(const char *name) : name_(name) {
    if (const char *value = std::getenv(name)) value_ = value;
  }
  ~SavedVariable() {
    if (value_) {
      setenv(name_, value_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  SavedVariable(const SavedVariable &) = delete;
  SavedVariable &operator=(const SavedVariable &) = delete;

 private:
  const char *name_;
  std::optional<std::string> value_;
};

void Set(const char *name, const char *value) {
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

TEST(SystemDefaultLanguage, FollowsTheLocaleOfMessages) {
  SavedVariable all("LC_ALL"), messages("LC_MESSAGES"), lang("LANG");
  const LocaleCase cases[] = {
      {nullptr, nullptr, "de", 0x0407},
      {nullptr, nullptr, "de_DE.UTF-8", 0x0407},
      {nullptr, nullptr, "de_AT.UTF-8", 0x0C07},
      {nullptr, nullptr, "de_CH", 0x0807},
      {nullptr, nullptr, "de_DE@euro", 0x0407},
      {nullptr, nullptr, "en_GB.UTF-8", kEnglish},
      {nullptr, nullptr, "fr_FR", kEnglish},
      {nullptr, nullptr, "deu", kEnglish},
      {nullptr, nullptr, "C", kEnglish},
      {nullptr, nullptr, "POSIX", kEnglish},
      {nullptr, nullptr, nullptr, kEnglish},
      {"de_DE.UTF-8", "en_US.UTF-8", "en_US.UTF-8", 0x0407},  // LC_ALL first
      {"en_US.UTF-8", "de_DE.UTF-8", "de_DE.UTF-8", kEnglish},
      {nullptr, "de_AT", "en_US", 0x0C07},  // then LC_MESSAGES
      {nullptr, "C", "de_DE", kEnglish},
      {"", "", "de_CH.UTF-8", 0x0807},  // empty ones are skipped
      {"", "de", "en", 0x0407},
  };
  for (const LocaleCase &one : cases) {
    SCOPED_TRACE(std::string(one.all ? one.all : "-") + " / " + (one.messages ? one.messages : "-") + " / " +
                 (one.lang ? one.lang : "-"));
    Set("LC_ALL", one.all);
    Set("LC_MESSAGES", one.messages);
    Set("LANG", one.lang);
    LANGID id = GetSystemDefaultLangID();
    EXPECT_EQ(id, one.expected);
    EXPECT_EQ((id & 0xFF) == LANG_GERMAN, (one.expected & 0xFF) == LANG_GERMAN);
  }
}

}  // namespace
