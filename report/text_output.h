// The report as text for a terminal: each card under the dialog's own labels.
#pragma once

#include <string>
#include <string_view>

#include "report/dialog_walk.h"

namespace report {

// UTF-8 of a dialog text for a terminal. Control characters, and the bytes of a name that
// is not valid UTF-8 (kept as U+DC80..U+DCFF), are shown as \xHH; any other lone
// surrogate as \uXXXX. Nothing that reaches the terminal can act as a control sequence.
std::string TerminalText(std::u16string_view text);

// TerminalText of a byte string of the system (a name, a path, a command-line text), its
// bytes read as the platform reads names: control characters and bytes that are not
// UTF-8 escaped, so a message stays one harmless line.
std::string TerminalBytes(std::string_view bytes);

// The text report, printed card by card: in the list's order, the card's entry under the
// list's label and the five fields under theirs, one per line, the values in one column;
// a blank line between two cards. With no card, the list's label and its placeholder on
// one line. FormatTextCard gives one card's lines (after a blank line unless it is the
// first), FormatTextNoCard the line that stands for no card.
std::string FormatTextCard(const FieldLabels &labels, const CardFacts &card, bool first);
std::string FormatTextNoCard(const FieldLabels &labels, const std::u16string &placeholder);

}  // namespace report
