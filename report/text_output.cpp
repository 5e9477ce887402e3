#include "report/text_output.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "platform/base/wide_text.h"
#include "report/detail_lines.h"

namespace report {

namespace {

constexpr char32_t kEscapedByteBase = 0xDC00;  // a name's byte that is not valid UTF-8

bool IsControl(char32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

// Format controls (Unicode's category Cf: the bidirectional embeddings, overrides and
// isolates, marks, joiners, invisible operators, tags, ...) and the line and paragraph
// separators: a terminal would reorder, hide or break what it shows around them.
bool IsFormatControl(char32_t code) {
  struct Range {
    char32_t first, last;
  };
  static constexpr Range kRanges[] = {
      {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
      {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x2028, 0x202E},
      {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
      {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
      {0xE0020, 0xE007F},
  };
  for (const Range &range : kRanges) {
    if (code >= range.first && code <= range.last) return true;
  }
  return false;
}

void AppendEscape(std::string &out, const char *format, unsigned value) {
  char escape[16];
  std::snprintf(escape, sizeof escape, format, value);
  out += escape;
}

// Width in terminal columns, counted as one per code point: the labels are plain text.
std::size_t Columns(std::u16string_view text) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < text.size(); i += CodePointAt(text, i).units) ++columns;
  return columns;
}

void AppendLine(std::string &out, std::u16string_view label, std::size_t column, std::u16string_view value) {
  out += TerminalText(label);
  if (!value.empty()) {
    out.append(column - Columns(label), ' ');
    out += TerminalText(value);
  }
  out += '\n';
}

}  // namespace

std::string TerminalBytes(std::string_view bytes) {
  return TerminalText(BytesToWide(bytes));
}

std::string TerminalText(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    CodePoint point = CodePointAt(text, i);
    i += point.units;
    if (point.lone && point.value >= kEscapedByteBase + 0x80 && point.value <= kEscapedByteBase + 0xFF) {
      AppendEscape(out, "\\x%02X", static_cast<unsigned>(point.value - kEscapedByteBase));
    } else if (point.lone) {
      AppendEscape(out, "\\u%04X", static_cast<unsigned>(point.value));
    } else if (IsControl(point.value)) {
      AppendEscape(out, "\\x%02X", static_cast<unsigned>(point.value));
    } else if (IsFormatControl(point.value)) {
      AppendEscape(out, point.value > 0xFFFF ? "\\U%08X" : "\\u%04X", static_cast<unsigned>(point.value));
    } else {
      AppendUtf8(out, point.value);
    }
  }
  return out;
}

std::string FormatTextCard(const FieldLabels &labels, const CardFacts &card, bool first) {
  return FormatTextCard(labels, ReportedCard{card, std::nullopt, std::nullopt}, first, false);
}

std::string FormatTextCard(const FieldLabels &labels, const ReportedCard &reported, bool first, bool details) {
  const CardFacts &card = reported.texts;
  std::vector<DetailLine> more;
  if (details) more = DetailLines(reported);
  std::array<const std::u16string *, 6> all = {&labels.card,   &labels.capacity,     &labels.free,
                                               &labels.serial, &labels.manufacturer, &labels.cardId};
  std::size_t column = 0;
  for (const std::u16string *label : all) column = std::max(column, Columns(*label));
  for (const DetailLine &line : more) column = std::max(column, Columns(BytesToWide(line.first)));
  column += 1;

  std::string out;
  if (!first) out += '\n';
  AppendLine(out, labels.card, column, card.card);
  AppendLine(out, labels.capacity, column, card.capacity);
  AppendLine(out, labels.free, column, card.free);
  AppendLine(out, labels.serial, column, card.serial);
  AppendLine(out, labels.manufacturer, column, card.manufacturer);
  AppendLine(out, labels.cardId, column, card.cardId);
  for (const DetailLine &line : more) AppendLine(out, BytesToWide(line.first), column, BytesToWide(line.second));
  return out;
}

std::string FormatTextNoCard(const FieldLabels &labels, const std::u16string &placeholder) {
  std::string out;
  AppendLine(out, labels.card, Columns(labels.card) + 1, placeholder);
  return out;
}

}  // namespace report
