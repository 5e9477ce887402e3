// The main dialog's templates: 110 English, 111 German, the same layout.
#pragma once

#include "resources/dialog_template.h"

const DLGTEMPLATE &MainDialogEnglish();
const DLGTEMPLATE &MainDialogGerman();
