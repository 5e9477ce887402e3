#include "platform/base/text_format.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdarg>
#include <cstdint>
#include <system_error>

namespace {

class Output {
 public:
  Output(WCHAR *buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) {}

  void Put(WCHAR c) {
    if (length_ + 1 < capacity_) {
      buffer_[length_++] = c;
    } else {
      cut_ = true;
    }
  }

  // The first count units of text, as far as they fit.
  void PutUnits(const WCHAR *text, std::size_t count) {
    std::size_t room = capacity_ > length_ + 1 ? capacity_ - length_ - 1 : 0;
    if (count > room) {
      count = room;
      cut_ = true;
    }
    std::copy(text, text + count, buffer_ + length_);
    length_ += count;
  }

  // The first count characters of an ASCII text, widened, as far as they fit.
  void PutAscii(const char *text, std::size_t count) {
    std::size_t room = capacity_ > length_ + 1 ? capacity_ - length_ - 1 : 0;
    if (count > room) {
      count = room;
      cut_ = true;
    }
    for (std::size_t i = 0; i < count; ++i)
      buffer_[length_ + i] = static_cast<WCHAR>(static_cast<unsigned char>(text[i]));
    length_ += count;
  }

  int Finish() {
    if (capacity_ == 0) return -1;
    buffer_[length_] = 0;
    return cut_ ? -1 : static_cast<int>(length_);
  }

  void MarkBad() { cut_ = true; }

 private:
  WCHAR *buffer_;
  std::size_t capacity_;
  std::size_t length_ = 0;
  bool cut_ = false;
};

struct Spec {
  bool left = false;
  bool zero = false;
  int width = 0;
  int precision = -1;
};

void Pad(Output &out, int count, WCHAR fill) {
  for (int i = 0; i < count; ++i) out.Put(fill);
}

// The decimal digits of a value, written at text; returns their end (at most 20 digits).
// Their count is found first, then each is written from the last one back.
char *PutDecimal(char *text, std::uint64_t value) {
  std::size_t count = 1;
  for (std::uint64_t rest = value; rest >= 10; rest /= 10) ++count;
  char *const end = text + count;
  char *digit = end;
  do {
    *--digit = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return end;
}

// The fixed-point text of a value with at most three decimals, worked out in integers. A
// finite double from zero up is m * 2^e exactly, m below 2^53: where e is 11 or less, and
// from -63 up, the number is m * 10^precision / 2^-e (below 2^63), rounded to the nearest
// and a tie to the even one, as to_chars rounds the exact value. Returns the end of the
// text (at most 20 digits, a point and 3 decimals), or nullptr for a value left to
// to_chars: a negative one or zero's negative, an infinity, NaN, one below 2^-11 other than
// zero, one from 2^64 on, or more decimals.
char *FixedInIntegers(double value, int precision, char *text) {
  constexpr std::uint64_t kScale[] = {1, 10, 100, 1000};
  if (precision < 0 || precision > 3) return nullptr;
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const auto field = static_cast<int>(bits >> 52);  // the sign bit, then the exponent
  std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
  int e = field - 1075;
  if (field == 0) {
    if (m != 0) return nullptr;  // a subnormal
    e = 0;
  } else if (field >= 0x7FF) {
    return nullptr;  // negative, infinite or NaN
  } else {
    m |= std::uint64_t{1} << 52;
  }
  const std::uint64_t scale = kScale[precision];
  std::uint64_t whole;
  std::uint64_t decimals = 0;
  if (e >= 0) {
    if (e > 11) return nullptr;
    whole = m << e;
  } else {
    if (e < -63) return nullptr;
    const int shift = -e;
    const std::uint64_t scaled = m * scale;
    std::uint64_t rounded = scaled >> shift;
    const std::uint64_t rest = scaled - (rounded << shift);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    if (rest > half || (rest == half && (rounded & 1) != 0)) ++rounded;
    whole = rounded / scale;
    decimals = rounded % scale;
  }
  text = PutDecimal(text, whole);
  if (precision == 0) return text;
  *text++ = '.';
  for (int i = precision - 1; i >= 0; --i) {
    text[i] = static_cast<char>('0' + decimals % 10);
    decimals /= 10;
  }
  return text + precision;
}

// The digits of an integer (%u, %d, %x, %X), worked out from the last one back: what
// std::to_chars gives, a '-' before a negative value's digits, the hex digits in the case
// the conversion asks.
class IntegerDigits {
 public:
  IntegerDigits(std::uint32_t magnitude, bool negative, unsigned base, bool upper) {
    char *first = text_ + sizeof text_;
    if (base == 16) {
      const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
      do {
        *--first = digits[magnitude & 0xF];
        magnitude >>= 4;
      } while (magnitude != 0);
    } else {
      do {
        *--first = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
      } while (magnitude != 0);
    }
    if (negative) *--first = '-';
    first_ = first;
  }
  static IntegerDigits Signed(int value) {
    const bool negative = value < 0;
    const auto bits = static_cast<std::uint32_t>(value);
    return IntegerDigits(negative ? 0u - bits : bits, negative, 10, false);
  }
  const char *text() const { return first_; }
  std::size_t length() const { return static_cast<std::size_t>(text_ + sizeof text_ - first_); }

 private:
  char text_[12];  // a sign and the ten digits of the largest 32-bit value
  const char *first_;
};

// %f is rendered by std::to_chars where FixedInIntegers does not take the value; to_chars
// never looks at the process locale: the point is always '.', and there is no grouping,
// whatever setlocale was given (the Qt display applies the user's locale at start-up).
// The digits are ASCII, so widening is exact.
class FixedDigits {
 public:
  // %f with the precision: in integers where FixedInIntegers takes the value, else by
  // to_chars; the same digits either way.
  FixedDigits(double value, int precision) {
    if (char *end = FixedInIntegers(value, precision, text_)) {
      length_ = static_cast<std::size_t>(end - text_);
      ok_ = true;
      return;
    }
    std::to_chars_result result =
        std::to_chars(text_, text_ + sizeof text_, value, std::chars_format::fixed, precision);
    ok_ = result.ec == std::errc();
    length_ = ok_ ? static_cast<std::size_t>(result.ptr - text_) : 0;
  }
  bool ok() const { return ok_; }
  const char *text() const { return text_; }
  std::size_t length() const { return length_; }

 private:
  char text_[1400];  // the largest double with the largest precision the parser takes
  std::size_t length_ = 0;
  bool ok_ = false;
};

void PutNumber(Output &out, const Spec &spec, const char *digits, std::size_t length) {
  const int width = static_cast<int>(length);
  int pad = spec.width > width ? spec.width - width : 0;
  if (spec.left) {
    out.PutAscii(digits, length);
    Pad(out, pad, u' ');
  } else if (spec.zero) {
    if (*digits == '-') {
      out.Put(u'-');
      ++digits;
      --length;
    }
    Pad(out, pad, u'0');
    out.PutAscii(digits, length);
  } else {
    Pad(out, pad, u' ');
    out.PutAscii(digits, length);
  }
}

template <typename Digits>
void PutDigits(Output &out, const Spec &spec, const Digits &digits) {
  PutNumber(out, spec, digits.text(), digits.length());
}

void PutText(Output &out, const Spec &spec, const WCHAR *text) {
  if (text == nullptr) text = u"(null)";
  if (spec.width == 0 && spec.precision < 0) return out.PutUnits(text, WideLength(text));
  std::size_t length = WideLength(text);
  if (spec.precision >= 0 && static_cast<std::size_t>(spec.precision) < length) length = spec.precision;
  int pad = spec.width > static_cast<int>(length) ? spec.width - static_cast<int>(length) : 0;
  if (!spec.left) Pad(out, pad, u' ');
  out.PutUnits(text, length);
  if (spec.left) Pad(out, pad, u' ');
}

}  // namespace

std::size_t WideLength(const WCHAR *text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

int FormatText(WCHAR *buffer, std::size_t capacity, const WCHAR *format, ...) {
  Output out(buffer, capacity);
  std::va_list args;
  va_start(args, format);
  for (const WCHAR *p = format; *p != 0; ++p) {
    if (*p != u'%') {
      out.Put(*p);
      continue;
    }
    ++p;
    if (*p == u'%') {
      out.Put(u'%');
      continue;
    }
    Spec spec;
    for (;; ++p) {
      if (*p == u'-') {
        spec.left = true;
      } else if (*p == u'0') {
        spec.zero = true;
      } else {
        break;
      }
    }
    while (*p >= u'0' && *p <= u'9' && spec.width < 1000) spec.width = spec.width * 10 + (*p++ - u'0');
    if (*p == u'.') {
      ++p;
      spec.precision = 0;
      while (*p >= u'0' && *p <= u'9' && spec.precision < 100) spec.precision = spec.precision * 10 + (*p++ - u'0');
    }
    switch (*p) {
      case u's':
        PutText(out, spec, va_arg(args, const WCHAR *));
        break;
      case u'c':
        out.Put(static_cast<WCHAR>(va_arg(args, int)));
        break;
      case u'u':
        PutDigits(out, spec, IntegerDigits(va_arg(args, unsigned), false, 10, false));
        break;
      case u'd':
        PutDigits(out, spec, IntegerDigits::Signed(va_arg(args, int)));
        break;
      case u'x':
      case u'X':
        PutDigits(out, spec, IntegerDigits(va_arg(args, unsigned), false, 16, *p == u'X'));
        break;
      case u'f': {
        FixedDigits digits(va_arg(args, double), spec.precision < 0 ? 6 : spec.precision);
        if (!digits.ok()) {
          out.MarkBad();
          break;
        }
        PutDigits(out, spec, digits);
        break;
      }
      default:
        out.MarkBad();
        va_end(args);
        return out.Finish();
    }
  }
  va_end(args);
  return out.Finish();
}
