#include "resources/resource_table.h"

#include "resources/app_icon.h"
#include "resources/main_dialogs.h"
#include "resources/resource_ids.h"
#include "resources/string_table.h"

namespace {

// Resource type numbers: dialogs are type 5, icon groups type 14.
constexpr UINT_PTR kDialogType = 5;
constexpr UINT_PTR kIconGroupType = 14;

const ResourceEntry kResources[] = {
    {kDialogType, IDD_MAIN_EN, &MainDialogEnglish()},
    {kDialogType, IDD_MAIN_DE, &MainDialogGerman()},
    {kIconGroupType, IDI_APP, &AppIcon()},
};

}  // namespace

std::span<const ResourceEntry> ProgramResources() {
  return kResources;
}

void RegisterProgramResources() {
  platform::RegisterModuleResources({ProgramResources(), ProgramStrings()});
}
