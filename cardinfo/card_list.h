// Rebuilds the card list from the storage cards reported now.
#pragma once

#include "platform/base/win_types.h"

// Returns the number of cards listed (the placeholder entry is not counted).
int FillCardList(HWND dialog);
