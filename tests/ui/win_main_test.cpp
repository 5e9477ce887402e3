// The program from start to end on the headless display: one copy only, the language of
// the locale, and a close request that ends it with 0.
#include "ui/win_main.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "cardinfo/app_values.h"
#include "platform/window/headless_driver.h"
#include "resources/resource_ids.h"
#include "tests/ui/ui_fixture.h"
#include "ui/main_dialog.h"

namespace ui_test {
namespace {

class WinMainTest : public UiTest {
 protected:
  int RunProgram() {
    WCHAR commandLine[] = u"";
    return WinMain(GetModuleHandleW(nullptr), nullptr, commandLine, SW_SHOWNORMAL);
  }

  // Whether the display was given a window with this text.
  static bool Created(const std::u16string &text) {
    return std::any_of(Events().begin(), Events().end(),
                       [&](const DisplayEvent &e) { return e.kind == DisplayEvent::kCreate && e.text == text; });
  }
};

TEST_F(WinMainTest, ShowsTheTitledDialogAndEndsWithZeroOnACloseRequest) {
  AddCard("SD Card", 1 << 20);
  AppTitle[0] = 0;
  HWND found = nullptr;
  std::u16string capacity;
  WaitSteps().push_back([&] {
    found = FindWindowW(nullptr, u"Memvista v1.00");
    dialog_ = found;
    capacity = Field(IDC_CAPACITY);
    platform::ReportCloseRequest(found);
  });

  EXPECT_EQ(RunProgram(), 0);
  EXPECT_EQ(std::u16string(AppTitle), u"Memvista v1.00");
  EXPECT_EQ(AppInstance, GetModuleHandleW(nullptr));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(capacity, u"1.00 MB");
  EXPECT_FALSE(IsWindow(found));
  dialog_ = nullptr;
}

struct LocaleCase {
  const char *locale;
  BYTE german;
  const char16_t *driveLabel;
  const char16_t *none;
};
void PrintTo(const LocaleCase &c, std::ostream *out) {
  *out << c.locale;
}

class LanguageTest : public WinMainTest, public ::testing::WithParamInterface<LocaleCase> {};

TEST_P(LanguageTest, TheLocaleChoosesTemplateAndAbsentValueText) {
  setenv("LC_ALL", GetParam().locale, 1);
  UseGerman = 2;  // neither value WinMain would set
  std::u16string entry;
  WaitSteps().push_back([&] {
    dialog_ = FindWindowW(nullptr, u"Memvista v1.00");
    std::vector<std::u16string> entries = ListEntries();
    entry = entries.size() == 1 ? entries[0] : u"(not one entry)";
    platform::ReportCloseRequest(dialog_);
  });

  EXPECT_EQ(RunProgram(), 0);
  dialog_ = nullptr;
  EXPECT_EQ(UseGerman, GetParam().german);
  EXPECT_TRUE(Created(GetParam().driveLabel));
  EXPECT_EQ(entry, GetParam().none);
}

INSTANTIATE_TEST_SUITE_P(Locales, LanguageTest,
                         ::testing::Values(LocaleCase{"de_DE.UTF-8", 1, u"Laufwerk:", u"Kein"},
                                           LocaleCase{"de_AT.UTF-8", 1, u"Laufwerk:", u"Kein"},
                                           LocaleCase{"en_GB.UTF-8", 0, u"Drive:", u"None"},
                                           LocaleCase{"C", 0, u"Drive:", u"None"}));

struct HolderCase {
  const char16_t *caption;
  bool stopsTheStart;
};
void PrintTo(const HolderCase &c, std::ostream *out) {
  *out << (c.stopsTheStart ? "own title" : "another title");
}

class RunningCopyTest : public WinMainTest, public ::testing::WithParamInterface<HolderCase> {};

// A window titled as the program's own, of whatever kind, counts as a running copy.
TEST_P(RunningCopyTest, OnlyAWindowWithTheProgramsTitleStopsTheStart) {
  AddCard("SD Card", 1 << 20);
  ASSERT_NE(OpenMainDialog(IDD_MAIN_EN), nullptr);
  ASSERT_TRUE(SetWindowTextW(dialog_, GetParam().caption));
  int enumerations = source_->enumerations;
  AppInstance = nullptr;
  UseGerman = 2;  // neither value WinMain would set
  bool started = false;
  WaitSteps().push_back([&] {
    HWND program = FindWindowW(nullptr, u"Memvista v1.00");
    started = program != nullptr && program != dialog_;
    if (program != nullptr) platform::ReportCloseRequest(program);
  });

  EXPECT_EQ(RunProgram(), 0);
  EXPECT_TRUE(IsWindow(dialog_));
  if (GetParam().stopsTheStart) {
    EXPECT_EQ(source_->enumerations, enumerations);
    EXPECT_EQ(AppInstance, nullptr);
    EXPECT_EQ(UseGerman, 2);
  } else {
    EXPECT_TRUE(started);
    EXPECT_EQ(AppInstance, GetModuleHandleW(nullptr));
  }
}

INSTANTIATE_TEST_SUITE_P(Captions, RunningCopyTest,
                         ::testing::Values(HolderCase{u"Memvista v1.00", true}, HolderCase{u"Memvista v0.90", false}));

TEST_F(WinMainTest, WithoutItsDialogTemplateItSaysSoInOneLineAndFails) {
  // A module that is not the program's holds none of its templates.
  static const char otherModule = 0;
  WCHAR commandLine[] = u"";
  testing::internal::CaptureStderr();
  int result =
      WinMain(reinterpret_cast<HINSTANCE>(const_cast<char *>(&otherModule)), nullptr, commandLine, SW_SHOWNORMAL);
  std::string said = testing::internal::GetCapturedStderr();

  EXPECT_NE(result, 0);
  EXPECT_EQ(said.rfind("memvista: ", 0), 0u) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_EQ(FindWindowW(nullptr, u"Memvista v1.00"), nullptr);
}

}  // namespace
}  // namespace ui_test
