#include "report/json_output.h"

#include <cstdio>

#include "platform/base/wide_text.h"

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

std::string FormatJsonCard(const CardFacts &card, bool first) {
  std::string out = first ? "[\n" : ",\n";
  out += "  {\"card\": " + JsonString(card.card);
  out += ", \"capacity\": " + JsonString(card.capacity);
  out += ", \"free\": " + JsonString(card.free);
  out += ", \"serial\": " + JsonString(card.serial);
  out += ", \"manufacturer\": " + JsonString(card.manufacturer);
  out += ", \"card_id\": " + JsonString(card.cardId);
  out += "}";
  return out;
}

std::string FormatJsonEnd(bool anyCard) {
  return anyCard ? "\n]\n" : "[]\n";
}

std::string FormatJsonReport(const DialogReading &reading) {
  std::string out;
  for (std::size_t i = 0; i < reading.cards.size(); ++i) out += FormatJsonCard(reading.cards[i], i == 0);
  return out + FormatJsonEnd(!reading.cards.empty());
}

}  // namespace report
