// How a reader takes in a dialog made from a template: which caption labels a field, and
// the order of the controls, row by row. One rule for the window on screen (its labels
// and order for assistive technologies) and for every other reader of the template.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/window/module_resources.h"

namespace platform::window {

// The height of one line of text in dialog units: a dialog unit is an eighth of the
// font's height.
inline constexpr int kTextLineHeight = 8;

// The caption of the item at index: a static without an id of its own, with a text,
// that stands on the item's first text line (its vertical middle within it) and left of
// the item; the nearest one wins. Nothing (-1) for an item without an id, or with no such
// caption.
int CaptionIndexOf(const DLGTEMPLATE &form, std::size_t index);

// The items' indexes in reading order: by rows from the top, an item that starts less
// than half a text line below a row's first item joining that row, and from left to
// right within a row.
std::vector<std::size_t> ReadingOrder(const DLGTEMPLATE &form);

}  // namespace platform::window
