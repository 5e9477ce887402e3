#include "report/json_output.h"

#include <cstdio>

#include "platform/base/wide_text.h"
#include "report/code_points.h"

namespace report {

namespace {

void AppendUnitEscape(std::string &out, char32_t unit) {
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(unit));
  out += escape;
}

}  // namespace

std::string JsonString(std::u16string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    CodePoint point = CodePointAt(text, i);
    i += point.units;
    if (point.value == U'"') {
      out += "\\\"";
    } else if (point.value == U'\\') {
      out += "\\\\";
    } else if (point.value < 0x20 || point.lone) {
      AppendUnitEscape(out, point.value);  // a lone surrogate has no UTF-8 form
    } else {
      AppendUtf8(out, point.value);
    }
  }
  out += '"';
  return out;
}

std::string FormatJsonReport(const DialogReading &reading) {
  if (reading.cards.empty()) return "[]\n";
  std::string out = "[\n";
  for (std::size_t i = 0; i < reading.cards.size(); ++i) {
    const CardFacts &card = reading.cards[i];
    out += "  {\"card\": " + JsonString(card.card);
    out += ", \"capacity\": " + JsonString(card.capacity);
    out += ", \"free\": " + JsonString(card.free);
    out += ", \"serial\": " + JsonString(card.serial);
    out += ", \"manufacturer\": " + JsonString(card.manufacturer);
    out += ", \"card_id\": " + JsonString(card.cardId);
    out += i + 1 < reading.cards.size() ? "},\n" : "}\n";
  }
  out += "]\n";
  return out;
}

}  // namespace report
