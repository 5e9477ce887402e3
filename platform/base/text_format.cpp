#include "platform/base/text_format.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdarg>
#include <cstdint>
#include <optional>
#include <system_error>

namespace {

// The text being written: at is where the next unit goes, last where the terminator goes
// when the buffer is full. Once a unit did not fit, none after it does either.
class Output {
 public:
  Output(WCHAR *buffer, std::size_t capacity) : at_(buffer), last_(buffer + capacity - 1) {}  // capacity > 0

  void Put(WCHAR c) {
    if (at_ != last_) {
      *at_++ = c;
    } else {
      cut_ = true;
    }
  }

  // Each of these works on a copy of the place, which stays in a register while the
  // units are copied.

  // count copies of fill, as far as they fit.
  void Fill(WCHAR fill, std::size_t count) { at_ = std::fill_n(at_, Fitting(count), fill); }

  // The first count units of text, as far as they fit.
  void PutUnits(const WCHAR *text, std::size_t count) { at_ = std::copy_n(text, Fitting(count), at_); }

  // The first count characters of an ASCII text, widened, as far as they fit.
  void PutAscii(const char *text, std::size_t count) {
    WCHAR *at = at_;
    for (const char *const end = text + Fitting(count); text != end;) {
      *at++ = static_cast<WCHAR>(static_cast<unsigned char>(*text++));
    }
    at_ = at;
  }

  // A terminated text, as far as it fits, copied as its end is looked for: four units a
  // round while there is room for them, then one at a time.
  void PutTerminated(const WCHAR *text) {
    WCHAR *at = at_;
    for (; last_ - at >= 4; at += 4, text += 4) {
#pragma GCC unroll 4
      for (int i = 0; i < 4; ++i) {
        if (text[i] == 0) {
          at_ = at + i;
          return;
        }
        at[i] = text[i];
      }
    }
    for (; at != last_; ++at, ++text) {
      if (*text == 0) {
        at_ = at;
        return;
      }
      *at = *text;
    }
    at_ = at;
    if (*text != 0) cut_ = true;
  }

  // The format's text from literal up to its end or its next '%', as far as it fits,
  // copied as PutTerminated copies; returns where it stopped.
  const WCHAR *PutLiteral(const WCHAR *literal) {
    WCHAR *at = at_;
    for (; last_ - at >= 4; at += 4, literal += 4) {
#pragma GCC unroll 4
      for (int i = 0; i < 4; ++i) {
        if (literal[i] == 0 || literal[i] == u'%') {
          at_ = at + i;
          return literal + i;
        }
        at[i] = literal[i];
      }
    }
    for (; at != last_; ++at, ++literal) {
      if (*literal == 0 || *literal == u'%') {
        at_ = at;
        return literal;
      }
      *at = *literal;
    }
    at_ = at;
    if (*literal == 0 || *literal == u'%') return literal;
    cut_ = true;
    while (*literal != 0 && *literal != u'%') ++literal;
    return literal;
  }

  // Where the next count units go when all of them fit, else nullptr; Done(the end of
  // what was written there) takes them.
  WCHAR *Room(std::size_t count) {
    return count <= static_cast<std::size_t>(last_ - at_) ? at_ : nullptr;
  }
  void Done(WCHAR *end) {
    at_ = end;
  }

  int Finish(const WCHAR *buffer) {
    *at_ = 0;
    return cut_ ? -1 : static_cast<int>(at_ - buffer);
  }

  void MarkBad() {
    cut_ = true;
  }

 private:
  // How many of count units fit; a cut is marked where not all do.
  std::size_t Fitting(std::size_t count) {
    const auto room = static_cast<std::size_t>(last_ - at_);
    if (count <= room) return count;
    cut_ = true;
    return room;
  }

  WCHAR *at_;
  WCHAR *const last_;
  bool cut_ = false;
};

struct Spec {
  bool left = false;
  bool zero = false;
  int width = 0;
  int precision = -1;
};

// A fixed-point value with at most three decimals, worked out in integers: its whole
// part, its decimals as one integer, and the length of its text.
struct FixedParts {
  std::uint64_t whole;
  std::uint64_t decimals;
  int precision;
  std::size_t wholeDigits;  // at most 20
  std::size_t Length() const { return wholeDigits + (precision > 0 ? 1 + static_cast<std::size_t>(precision) : 0); }
};

// A finite double from zero up is m * 2^e exactly, m below 2^53: where e is 11 or less,
// and from -63 up, the number is m * 10^precision / 2^-e (below 2^63), rounded to the
// nearest and a tie to the even one, as to_chars rounds the exact value. Nothing for a
// value left to to_chars: a negative one or zero's negative, an infinity, NaN, a
// subnormal, one from 2^64 on or below 2^-63, or more decimals.
[[gnu::always_inline]] inline std::optional<FixedParts> FixedInIntegers(double value, int precision) {
  constexpr std::uint64_t kScale[] = {1, 10, 100, 1000};
  if (precision < 0 || precision > 3) return std::nullopt;
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const auto field = static_cast<int>(bits >> 52);  // the sign bit, then the exponent
  std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
  int e = field - 1075;
  if (field == 0) {
    if (m != 0) return std::nullopt;  // a subnormal
    e = 0;
  } else if (field >= 0x7FF) {
    return std::nullopt;  // negative, infinite or NaN
  } else {
    m |= std::uint64_t{1} << 52;
  }
  const std::uint64_t scale = kScale[precision];
  std::uint64_t whole;
  std::uint64_t decimals = 0;
  if (e >= 0) {
    if (e > 11) return std::nullopt;
    whole = m << e;
  } else {
    if (e < -63) return std::nullopt;
    const int shift = -e;
    const std::uint64_t scaled = m * scale;
    std::uint64_t rounded = scaled >> shift;
    const std::uint64_t rest = scaled - (rounded << shift);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    if (rest > half || (rest == half && (rounded & 1) != 0)) ++rounded;
    whole = rounded / scale;
    decimals = rounded % scale;
  }
  std::size_t wholeDigits = 1;
  for (std::uint64_t rest = whole; rest >= 10; rest /= 10) ++wholeDigits;
  return FixedParts{whole, decimals, precision, wholeDigits};
}

// The digits of each number below 100, two for each.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The last count decimal digits of value, written two at a time from the last ones back
// to end (of chars, or straight of WCHARs).
template <typename Char>
void PutDigitsBack(Char *end, std::uint64_t value, std::size_t count) {
  for (; count >= 2; count -= 2, value /= 100) {
    const char *pair = kDigitPairs + 2 * (value % 100);
    end -= 2;
    end[0] = static_cast<Char>(pair[0]);
    end[1] = static_cast<Char>(pair[1]);
  }
  if (count != 0) end[-1] = static_cast<Char>('0' + value % 10);
}

// The text of FixedParts, written at text; returns its end.
template <typename Char>
Char *PutFixed(Char *text, const FixedParts &parts) {
  text += parts.wholeDigits;
  PutDigitsBack(text, parts.whole, parts.wholeDigits);
  if (parts.precision == 0) return text;
  *text++ = '.';
  const auto precision = static_cast<std::size_t>(parts.precision);
  PutDigitsBack(text + precision, parts.decimals, precision);
  return text + precision;
}

// How many digits a value has in base 10 or 16.
std::size_t DigitCount(std::uint32_t value, unsigned base) {
  if (base == 16) return (static_cast<std::size_t>(std::bit_width(value | 1u)) + 3) / 4;
  constexpr std::uint32_t kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
  std::size_t count = 1;
  while (count < std::size(kPowersOfTen) && value >= kPowersOfTen[count]) ++count;
  return count;
}

// The count digits (DigitCount's) of a value in base 10 or 16 (hex in the case asked),
// written from the last one back before end; returns the first.
template <typename Unit>
Unit *DigitsBack(Unit *end, std::uint32_t magnitude, std::size_t count, unsigned base, bool upper) {
  if (base != 16) {
    PutDigitsBack(end, magnitude, count);
    return end - count;
  }
  const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  Unit *digit = end;
  for (; digit != end - count; magnitude >>= 4) *--digit = static_cast<Unit>(digits[magnitude & 0xF]);
  return digit;
}

// The digits of an integer (%u, %d, %x, %X), worked out from the last one back: what
// std::to_chars gives, a '-' before a negative value's digits, the hex digits in the case
// the conversion asks.
class IntegerDigits {
 public:
  IntegerDigits(std::uint32_t magnitude, bool negative, unsigned base, bool upper) {
    char *first = DigitsBack(text_ + sizeof text_, magnitude, DigitCount(magnitude, base), base, upper);
    if (negative) *--first = '-';
    first_ = first;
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
    if (const std::optional<FixedParts> parts = FixedInIntegers(value, precision)) {
      length_ = static_cast<std::size_t>(PutFixed(text_, *parts) - text_);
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
  const std::size_t width = spec.width > 0 ? static_cast<std::size_t>(spec.width) : 0;
  const std::size_t pad = width > length ? width - length : 0;
  if (spec.left) {
    out.PutAscii(digits, length);
    out.Fill(u' ', pad);
  } else if (spec.zero) {
    if (*digits == '-') {
      out.Put(u'-');
      ++digits;
      --length;
    }
    out.Fill(u'0', pad);
    out.PutAscii(digits, length);
  } else {
    out.Fill(u' ', pad);
    out.PutAscii(digits, length);
  }
}

template <typename Digits>
void PutDigits(Output &out, const Spec &spec, const Digits &digits) {
  PutNumber(out, spec, digits.text(), digits.length());
}

// An integer conversion (%u, %d, %x, %X): where all of its text fits, it is written
// straight into the output, the digits from the last one back, as IntegerDigits works
// them out; else through IntegerDigits, as far as it fits.
[[gnu::always_inline]] inline void PutInteger(Output &out, const Spec &spec, std::uint32_t magnitude, bool negative,
                                              unsigned base, bool upper) {
  const std::size_t count = DigitCount(magnitude, base);
  const std::size_t length = count + (negative ? 1 : 0);
  const std::size_t width = spec.width > 0 ? static_cast<std::size_t>(spec.width) : 0;
  const std::size_t pad = width > length ? width - length : 0;
  WCHAR *at = out.Room(length + pad);
  if (at == nullptr) return PutDigits(out, spec, IntegerDigits(magnitude, negative, base, upper));
  if (!spec.left && !spec.zero) at = std::fill_n(at, pad, u' ');
  if (negative) *at++ = u'-';
  if (!spec.left && spec.zero) at = std::fill_n(at, pad, u'0');
  WCHAR *const end = at + count;
  DigitsBack(end, magnitude, count, base, upper);
  at = end;
  if (spec.left) at = std::fill_n(at, pad, u' ');
  out.Done(at);
}

void PutText(Output &out, const Spec &spec, const WCHAR *text) {
  if (text == nullptr) text = u"(null)";
  std::size_t length = WideLength(text);
  if (spec.precision >= 0 && static_cast<std::size_t>(spec.precision) < length) length = spec.precision;
  const std::size_t width = spec.width > 0 ? static_cast<std::size_t>(spec.width) : 0;
  const std::size_t pad = width > length ? width - length : 0;
  if (!spec.left) out.Fill(u' ', pad);
  out.PutUnits(text, length);
  if (spec.left) out.Fill(u' ', pad);
}

// The flags, width and precision of a conversion, from p (right after the '%'); returns
// where the conversion's character stands.
const WCHAR *ParseSpec(const WCHAR *p, Spec &spec) {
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
  return p;
}

}  // namespace

std::size_t WideLength(const WCHAR *text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

int FormatText(WCHAR *buffer, std::size_t capacity, const WCHAR *format, ...) {
  if (capacity == 0) return -1;
  Output out(buffer, capacity);
  std::va_list args;
  va_start(args, format);
  for (const WCHAR *p = out.PutLiteral(format); *p != 0; p = out.PutLiteral(p + 1)) {
    ++p;  // past the '%'
    // The conversions as the program writes them most, with no flag, width or precision,
    // go straight to their text; the others take their spec first.
    if (*p == u's') {
      const WCHAR *text = va_arg(args, const WCHAR *);
      out.PutTerminated(text != nullptr ? text : u"(null)");
      continue;
    }
    if (*p == u'%') {
      out.Put(u'%');
      continue;
    }
    if (*p == u'c') {
      out.Put(static_cast<WCHAR>(va_arg(args, int)));
      continue;
    }
    Spec spec;
    p = ParseSpec(p, spec);
    switch (*p) {
      case u's':
        PutText(out, spec, va_arg(args, const WCHAR *));
        break;
      case u'c':
        out.Put(static_cast<WCHAR>(va_arg(args, int)));
        break;
      case u'u':
        PutInteger(out, spec, va_arg(args, unsigned), false, 10, false);
        break;
      case u'd': {
        const int value = va_arg(args, int);
        const auto bits = static_cast<std::uint32_t>(value);
        PutInteger(out, spec, value < 0 ? 0u - bits : bits, value < 0, 10, false);
        break;
      }
      case u'x':
      case u'X':
        PutInteger(out, spec, va_arg(args, unsigned), false, 16, *p == u'X');
        break;
      case u'f': {
        const double value = va_arg(args, double);
        const int precision = spec.precision < 0 ? 6 : spec.precision;
        // Without a width, a value that the integers take goes straight into the output
        // where all of its text fits.
        if (const std::optional<FixedParts> parts =
                spec.width == 0 ? FixedInIntegers(value, precision) : std::nullopt) {
          if (WCHAR *at = out.Room(parts->Length())) {
            out.Done(PutFixed(at, *parts));
            break;
          }
        }
        FixedDigits digits(value, precision);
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
        return out.Finish(buffer);
    }
  }
  va_end(args);
  return out.Finish(buffer);
}
