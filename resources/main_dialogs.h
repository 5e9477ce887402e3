// The main dialog's templates: 110 English, 111 German, the same layout.
#pragma once

#include "platform/window/module_resources.h"

const DLGTEMPLATE &MainDialogEnglish();
const DLGTEMPLATE &MainDialogGerman();
