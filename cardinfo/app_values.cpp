#include "cardinfo/app_values.h"

WCHAR AppTitle[kAppTitleSize];
HINSTANCE AppInstance;
BYTE UseGerman;
