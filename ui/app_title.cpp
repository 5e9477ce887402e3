#include "ui/app_title.h"

#include "cardinfo/app_values.h"
#include "platform/base/text_format.h"

namespace {

constexpr WCHAR kAppName[] = u"Memvista";
constexpr double kVersion = 1.0;

}  // namespace

int BuildAppTitle(WCHAR *title) {
  FormatText(title, kAppTitleSize, u"%s v%.2f", kAppName, kVersion);
  return 1;
}
