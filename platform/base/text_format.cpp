#include "platform/base/text_format.h"

#include <cstdarg>
#include <cstdio>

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

// Numbers are rendered by the C library into a small narrow buffer; their digits are
// ASCII, so widening is exact.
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

void PutText(Output &out, const Spec &spec, const WCHAR *text) {
  if (text == nullptr) text = u"(null)";
  std::size_t length = WideLength(text);
  if (spec.precision >= 0 && static_cast<std::size_t>(spec.precision) < length) length = spec.precision;
  int pad = spec.width > static_cast<int>(length) ? spec.width - static_cast<int>(length) : 0;
  if (!spec.left) Pad(out, pad, u' ');
  for (std::size_t i = 0; i < length; ++i) out.Put(text[i]);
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
    char digits[512];
    switch (*p) {
      case u's':
        PutText(out, spec, va_arg(args, const WCHAR *));
        break;
      case u'c':
        out.Put(static_cast<WCHAR>(va_arg(args, int)));
        break;
      case u'u':
        std::snprintf(digits, sizeof digits, "%u", va_arg(args, unsigned));
        PutNumber(out, spec, digits);
        break;
      case u'd':
        std::snprintf(digits, sizeof digits, "%d", va_arg(args, int));
        PutNumber(out, spec, digits);
        break;
      case u'x':
        std::snprintf(digits, sizeof digits, "%x", va_arg(args, unsigned));
        PutNumber(out, spec, digits);
        break;
      case u'X':
        std::snprintf(digits, sizeof digits, "%X", va_arg(args, unsigned));
        PutNumber(out, spec, digits);
        break;
      case u'f':
        std::snprintf(digits, sizeof digits, "%.*f", spec.precision < 0 ? 6 : spec.precision, va_arg(args, double));
        PutNumber(out, spec, digits);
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
