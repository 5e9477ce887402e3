#include "report/report_dialog.h"

#include <string>

#include "cardinfo/app_values.h"
#include "platform/text_format.h"
#include "platform/wide_text.h"
#include "resources/resource_ids.h"
#include "ui/app_title.h"
#include "ui/main_dialog.h"

namespace report {

void SetProgramValues() {
  BuildAppTitle(AppTitle);
  AppInstance = GetModuleHandleW(nullptr);
  UseGerman = (GetSystemDefaultLangID() & 0xFF) == LANG_GERMAN ? 1 : 0;
}

std::string ProgramVersion() {
  std::u16string_view title(AppTitle, WideLength(AppTitle));
  std::size_t mark = title.rfind(u" v");
  return WideToBytes(mark == std::u16string_view::npos ? title : title.substr(mark + 2));
}

MainDialog OpenMainDialog() {
  SetProgramValues();
  MainDialog dialog;
  HRSRC found = FindResourceW(AppInstance, MAKEINTRESOURCEW(IDD_MAIN_EN + UseGerman), RT_DIALOG);
  HGLOBAL loaded = found != nullptr ? LoadResource(AppInstance, found) : nullptr;
  if (loaded == nullptr) return dialog;
  dialog.form = static_cast<LPCDLGTEMPLATEW>(loaded);
  dialog.window = CreateDialogIndirectParamW(AppInstance, dialog.form, nullptr, MainDialogProc, 0);
  return dialog;
}

}  // namespace report
