#include "platform/base/wide_text.h"

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

}  // namespace

Utf8Sequence Utf8SequenceAt(std::string_view bytes, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  unsigned char lead = b(i);
  std::size_t length;
  char32_t code;
  char32_t min;
  if (lead < 0x80) {
    return {lead, 1};
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07, min = 0x10000;
  } else {
    return {};
  }
  if (i + length > bytes.size()) return {};
  for (std::size_t k = 1; k < length; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return {};
    code = (code << 6) | (b(i + k) & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {code, length};
}

char *PutUtf8(char *at, char32_t code) {
  if (code < 0x80) {
    *at++ = static_cast<char>(code);
  } else if (code < 0x800) {
    *at++ = static_cast<char>(0xC0 | (code >> 6));
    *at++ = static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *at++ = static_cast<char>(0xE0 | (code >> 12));
    *at++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *at++ = static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *at++ = static_cast<char>(0xF0 | (code >> 18));
    *at++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    *at++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *at++ = static_cast<char>(0x80 | (code & 0x3F));
  }
  return at;
}

void AppendUtf8(std::string &out, char32_t code) {
  char bytes[kMostUtf8Bytes];
  out.append(bytes, PutUtf8(bytes, code));
}

std::u16string BytesToWide(std::string_view bytes) {
  // ASCII, the usual case, widens unit by unit; the rest is decoded.
  std::size_t ascii = 0;
  while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80) ++ascii;
  std::u16string out(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(ascii));
  if (ascii == bytes.size()) return out;
  out.reserve(bytes.size());
  for (std::size_t i = ascii; i < bytes.size();) {
    Utf8Sequence sequence = Utf8SequenceAt(bytes, i);
    char32_t code = sequence.value;
    if (sequence.length == 0) {
      out += static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes[i]));
      ++i;
      continue;
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (code >> 10));
      out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
    i += sequence.length;
  }
  return out;
}

std::string WideToBytes(std::u16string_view text) {
  // ASCII, the usual case, is narrowed in the same pass that looks for its end.
  std::string out(text.size(), '\0');
  std::size_t ascii = 0;
  for (; ascii < text.size() && text[ascii] < 0x80; ++ascii) out[ascii] = static_cast<char>(text[ascii]);
  if (ascii == text.size()) return out;
  out.resize(ascii);
  for (std::size_t i = ascii; i < text.size();) {
    CodePoint point = CodePointAt(text, i);
    i += point.units;
    if (point.value >= kEscapeBase + 0x80 && point.value <= kEscapeBase + 0xFF) {
      out += static_cast<char>(point.value - kEscapeBase);  // an escaped byte
    } else if (point.lone) {
      AppendUtf8(out, 0xFFFD);  // a lone surrogate that no byte produced
    } else {
      AppendUtf8(out, point.value);
    }
  }
  return out;
}

namespace {

bool IsHighSurrogate(char32_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char32_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

CodePoint CodePointAt(std::u16string_view text, std::size_t i) {
  char32_t unit = text[i];
  if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
    return {0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00u), false, 2};
  }
  return {unit, IsHighSurrogate(unit) || IsLowSurrogate(unit), 1};
}
