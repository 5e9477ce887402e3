// The report as JSON: {"schema_version": 1, "cards": [...]}, an object per card, every
// key always there and null where a value is absent (docs/memvista-report.schema.json).
#pragma once

#include <string>
#include <string_view>

#include "report/dialog_walk.h"
#include "report/reported_card.h"

namespace report {

inline constexpr int kSchemaVersion = 1;

// A JSON string literal, quotes included, of a dialog text: UTF-16 to UTF-8; the quote,
// the backslash, C0 and C1 controls and DEL escaped; a lone surrogate (a byte of a name
// that is not UTF-8) becomes U+FFFD, so the result is always strictly valid UTF-8 JSON.
std::string JsonString(std::u16string_view text);

// The same for a text of bytes: the bytes of valid UTF-8 as they are, any other byte as
// U+FFFD.
std::string JsonBytesString(std::string_view bytes);

// null when the bytes are valid UTF-8 (the string tells them exactly), else their
// lower-case hex digits, two per byte, as a JSON string.
std::string JsonExactBytes(std::string_view bytes);

// The report in pieces, for one printed card by card: the document's start; a card's
// object, with what comes before it ("[" before the first, "," before any other); the end
// of the array after the cards (or the whole empty array when there was none); and the
// end of the document. Together they make exactly the text of FormatJsonReport.
std::string FormatJsonStart();
std::string FormatJsonCard(const ReportedCard &card, bool first);
// The same card's object, appended to out (a buffer that serves card after card).
void AppendJsonCard(std::string &out, const ReportedCard &card, bool first);
// The same from the card's parts, where they are not a ReportedCard of their own.
void AppendJsonCard(std::string &out, const CardFacts &texts,
                    const std::optional<platform::linux_source::CardDescription> &description,
                    const std::optional<platform::FreeSpace> &space, bool first);
std::string FormatJsonCardsEnd(bool anyCard);
std::string FormatJsonEnd();

std::string FormatJsonReport(const std::vector<ReportedCard> &cards);

}  // namespace report
