#include "platform/base/text_format.h"

#include <algorithm>
#include <charconv>
#include <cstdarg>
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

// Numbers are rendered by std::to_chars, which never looks at the process locale: the
// point is always '.', and there is no grouping, whatever setlocale was given (the Qt
// display applies the user's locale at start-up). The digits are ASCII, so widening is
// exact.
class Digits {
 public:
  template <typename... Args>
  explicit Digits(Args... args) {
    std::to_chars_result result = std::to_chars(text_, text_ + sizeof text_ - 1, args...);
    ok_ = result.ec == std::errc();
    *(ok_ ? result.ptr : text_) = '\0';
  }
  bool ok() const { return ok_; }
  const char *text() const { return text_; }
  void Upper() {
    for (char *c = text_; *c != '\0'; ++c) {
      if (*c >= 'a' && *c <= 'f') *c = static_cast<char>(*c - 'a' + 'A');
    }
  }

 private:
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
        PutDigits(out, spec,
                  Digits(va_arg(args, double), std::chars_format::fixed, spec.precision < 0 ? 6 : spec.precision));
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
