// The program's icon: one picture of 24 x 24 pixels in 24-bit colour with a
// transparency mask.
#pragma once

#include "platform/window/module_resources.h"

const IconImage &AppIcon();
