// The report as JSON: one array, an object per card.
#pragma once

#include <string>
#include <string_view>

#include "report/dialog_walk.h"

namespace report {

// A JSON string literal, quotes included, of a dialog text: UTF-16 to UTF-8; the quote,
// the backslash, control characters and lone surrogates escaped, so the result is always
// valid JSON.
std::string JsonString(std::u16string_view text);

// [{"card", "capacity", "free", "serial", "manufacturer", "card_id"}, ...] in the list's
// order, one object per line; "[]" when there is no card. Ends with a newline.
std::string FormatJsonReport(const DialogReading &reading);

// The same in parts, for a report printed card by card: a card's object, with what comes
// before it ("[" before the first, "," before any other), and the end of the array
// after the cards, or the whole empty array when there was none. Together they make
// exactly the text of FormatJsonReport.
std::string FormatJsonCard(const CardFacts &card, bool first);
std::string FormatJsonEnd(bool anyCard);

}  // namespace report
