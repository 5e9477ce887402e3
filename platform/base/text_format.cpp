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

  void PutAscii(const char *text) {
    for (; *text != '\0'; ++text) Put(static_cast<WCHAR>(static_cast<unsigned char>(*text)));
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
  text = std::to_chars(text, text + 20, whole).ptr;
  if (precision == 0) return text;
  *text++ = '.';
  for (int i = precision - 1; i >= 0; --i) {
    text[i] = static_cast<char>('0' + decimals % 10);
    decimals /= 10;
  }
  return text + precision;
}

// Numbers are rendered by std::to_chars, which never looks at the process locale: the
// point is always '.', and there is no grouping, whatever setlocale was given (the Qt
// display applies the user's locale at start-up). The digits are ASCII, so widening is
// exact.
class Digits {
 public:
  template <typename... Args>
  explicit Digits(Args... args) {
    Take(std::to_chars(text_, text_ + sizeof text_ - 1, args...));
  }

  // %f with the precision: in integers where FixedInIntegers takes the value, else by
  // to_chars; the same digits either way.
  static Digits Fixed(double value, int precision) {
    Digits digits;
    if (char *end = FixedInIntegers(value, precision, digits.text_)) {
      digits.Take({end, std::errc()});
    } else {
      digits.Take(std::to_chars(digits.text_, digits.text_ + sizeof digits.text_ - 1, value, std::chars_format::fixed,
                                precision));
    }
    return digits;
  }
  bool ok() const { return ok_; }
  const char *text() const { return text_; }
  void Upper() {
    for (char *c = text_; *c != '\0'; ++c) {
      if (*c >= 'a' && *c <= 'f') *c = static_cast<char>(*c - 'a' + 'A');
    }
  }

 private:
  Digits() = default;

  void Take(std::to_chars_result result) {
    ok_ = result.ec == std::errc();
    *(ok_ ? result.ptr : text_) = '\0';
  }

  char text_[1400];  // the largest double with the largest precision the parser takes
  bool ok_ = false;
};

void PutNumber(Output &out, const Spec &spec, const char *digits) {
  int length = 0;
  while (digits[length] != '\0') ++length;
  int pad = spec.width > length ? spec.width - length : 0;
  if (spec.left) {
    out.PutAscii(digits);
    Pad(out, pad, u' ');
  } else if (spec.zero) {
    const char *rest = digits;
    if (*rest == '-') out.Put(static_cast<WCHAR>(*rest++));
    Pad(out, pad, u'0');
    out.PutAscii(rest);
  } else {
    Pad(out, pad, u' ');
    out.PutAscii(digits);
  }
}

void PutDigits(Output &out, const Spec &spec, const Digits &digits) {
  if (digits.ok()) {
    PutNumber(out, spec, digits.text());
  } else {
    out.MarkBad();
  }
}

void PutText(Output &out, const Spec &spec, const WCHAR *text) {
  if (text == nullptr) text = u"(null)";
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
        PutDigits(out, spec, Digits(va_arg(args, unsigned)));
        break;
      case u'd':
        PutDigits(out, spec, Digits(va_arg(args, int)));
        break;
      case u'x':
        PutDigits(out, spec, Digits(va_arg(args, unsigned), 16));
        break;
      case u'X': {
        Digits digits(va_arg(args, unsigned), 16);
        digits.Upper();
        PutDigits(out, spec, digits);
        break;
      }
      case u'f':
        PutDigits(out, spec, Digits::Fixed(va_arg(args, double), spec.precision < 0 ? 6 : spec.precision));
        break;
      default:
        out.MarkBad();
        va_end(args);
        return out.Finish();
    }
  }
  va_end(args);
  return out.Finish();
}
