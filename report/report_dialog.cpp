#include "report/report_dialog.h"

#include <string>

#include "cardinfo/app_values.h"
#include "platform/base/text_format.h"
#include "platform/base/wide_text.h"
#include "ui/app_title.h"
#include "ui/program_start.h"

namespace report {

void SetProgramValues() {
  BuildAppTitle(AppTitle);
  StoreProgramValues(GetModuleHandleW(nullptr));
}

std::string ProgramVersion() {
  std::u16string_view title(AppTitle, WideLength(AppTitle));
  std::size_t mark = title.rfind(u" v");
  return WideToBytes(mark == std::u16string_view::npos ? title : title.substr(mark + 2));
}

MainDialog OpenMainDialog() {
  SetProgramValues();
  MainDialog dialog;
  dialog.form = LoadMainDialogTemplate();
  if (dialog.form != nullptr) dialog.window = CreateMainDialog(dialog.form);
  return dialog;
}

}  // namespace report
