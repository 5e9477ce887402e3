// The stand-ins that card names carry for a backslash and for control characters are
// characters that the desktop's fonts draw: fontconfig names the families that have them.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/wide_text.h"
#include "platform/linux/card_rules.h"

namespace {

// The font families that fontconfig finds for a character; nothing when fc-list cannot run.
std::optional<std::string> FamiliesWith(char16_t character) {
  char command[64];
  std::snprintf(command, sizeof command, "fc-list :charset=%04X family 2>/dev/null", static_cast<unsigned>(character));
  std::unique_ptr<FILE, int (*)(FILE *)> listing(::popen(command, "r"), ::pclose);
  if (listing == nullptr) return std::nullopt;
  std::string families;
  char chunk[4096];
  while (std::size_t got = std::fread(chunk, 1, sizeof chunk, listing.get())) families.append(chunk, got);
  return families;
}

TEST(StandInFonts, EveryStandInIsDrawnByDejaVuSans) {
  if (std::system("fc-list --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "fontconfig's fc-list is not installed";
  std::optional<std::string> any = FamiliesWith(u'A');
  if (!any || any->find("DejaVu Sans") == std::string::npos) GTEST_SKIP() << "the DejaVu fonts are not installed";
  for (std::string_view standIn :
       {platform::linux_source::kBackslashStandIn, platform::linux_source::kControlStandIn}) {
    std::u16string character = BytesToWide(std::string(standIn));
    ASSERT_EQ(character.size(), 1u);
    std::optional<std::string> families = FamiliesWith(character[0]);
    ASSERT_TRUE(families.has_value());
    EXPECT_NE(families->find("DejaVu Sans"), std::string::npos)
        << "U+" << std::hex << static_cast<unsigned>(character[0]) << " is drawn only by: " << *families;
  }
}

}  // namespace
