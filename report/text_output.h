// The report as text for a terminal: each card under the dialog's own labels.
#pragma once

#include <string>
#include <string_view>

#include "report/dialog_walk.h"
#include "report/reported_card.h"

namespace report {

// UTF-8 of a dialog text for a terminal. Control characters, and the bytes of a name that
// is not valid UTF-8 (kept as U+DC80..U+DCFF), are shown as \xHH; format controls (the
// bidirectional overrides and isolates, zero-width marks and joiners, ...) and the line
// and paragraph separators as \uXXXX (\UXXXXXXXX past U+FFFF), as is any other lone
// surrogate. Nothing that reaches the terminal can act as a control sequence or reorder
// what it shows.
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
// With details, the card's typed facts follow its six lines in the same style, and the
// values of all its lines stand in one column.
std::string FormatTextCard(const FieldLabels &labels, const ReportedCard &card, bool first, bool details);
std::string FormatTextNoCard(const FieldLabels &labels, const std::u16string &placeholder);

}  // namespace report
