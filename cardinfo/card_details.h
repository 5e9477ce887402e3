// Queries the card at a position of the card list and fills the five value fields.
#pragma once

#include "platform/base/win_types.h"

// Returns 1 when all five fields were written, 0 when the query stopped early.
int ShowCardDetails(int position, HWND dialog);

// Writes the text of one of the dialog's fields.
void SetFieldText(HWND dialog, int id, LPCWSTR text);
