#include "report/json_output.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "platform/base/wide_text.h"

namespace report {

namespace {

using platform::linux_source::CardDescription;
using platform::linux_source::UsbDescription;
using platform::registers::CardRegisters;

constexpr char32_t kReplacement = 0xFFFD;

// The text of a report grows in place: each piece asks once for the most room it can
// take, and its bytes are then copied without a check of room for each. The string's
// size runs ahead of the text while it is written, and is cut back to the text's end when
// the writer goes.
class JsonWriter {
 public:
  explicit JsonWriter(std::string &out) : out_(out), at_(out.data() + out.size()), end_(at_) {}
  ~JsonWriter() { out_.resize(static_cast<std::size_t>(at_ - out_.data())); }
  JsonWriter(const JsonWriter &) = delete;
  JsonWriter &operator=(const JsonWriter &) = delete;

  // Where the next n bytes go; Done(the end of what was written there) takes them.
  char *Room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - at_) < n) Grow(n);
    return at_;
  }
  void Done(char *end) { at_ = end; }

  void Put(std::string_view text) {
    char *at = Room(text.size());
    std::memcpy(at, text.data(), text.size());
    Done(at + text.size());
  }

 private:
  // Out of line, so that the check of room stays small where it is asked for.
  [[gnu::noinline]] void Grow(std::size_t n) {
    const std::size_t used = static_cast<std::size_t>(at_ - out_.data());
    out_.resize(std::max(out_.capacity(), used + n));
    at_ = out_.data() + used;
    end_ = out_.data() + out_.size();
  }

  std::string &out_;
  char *at_;
  char *end_;
};

// Whether a character stands in a JSON string as it is: printable ASCII other than the
// quote and the backslash.
constexpr bool Plain(char32_t point) {
  return point >= 0x20 && point < 0x7F && point != U'"' && point != U'\\';
}

// Plain, for each value of a byte: one look-up where a text is scanned.
constexpr std::array<bool, 256> kPlainBytes = [] {
  std::array<bool, 256> plain{};
  for (char32_t point = 0; point < plain.size(); ++point) plain[point] = Plain(point);
  return plain;
}();

constexpr bool PlainByte(char byte) {
  return kPlainBytes[static_cast<unsigned char>(byte)];
}

constexpr bool PlainUnit(char16_t unit) {
  return unit < 0x80 && kPlainBytes[unit];
}

// Eight bytes are checked at once where a text is long enough (eight UTF-16 units once
// they are known to be ASCII and narrowed): a word is plain when none of its bytes is
// below 0x20, from 0x7F up, the quote or the backslash. Each test below sets the top bit
// of a byte where it finds one; a borrow or a carry between bytes only ever marks a byte
// beside one that was found, so a word with no marked byte is plain.
constexpr std::uint64_t EachByte(std::uint8_t value) {
  return 0x0101010101010101u * value;
}

constexpr std::uint64_t EachUnit(std::uint16_t value) {
  return 0x0001000100010001u * value;
}

constexpr bool PlainBytes(std::uint64_t word) {
  const std::uint64_t quote = word ^ EachByte('"');
  const std::uint64_t backslash = word ^ EachByte('\\');
  const std::uint64_t below = (word - EachByte(0x20)) & ~word;
  const std::uint64_t high = (word + EachByte(0x01)) | word;
  const std::uint64_t equal = ((quote - EachByte(1)) & ~quote) | ((backslash - EachByte(1)) & ~backslash);
  return ((below | high | equal) & EachByte(0x80)) == 0;
}

// Whether a character is written as an escape: the quote, the backslash, C0 and C1
// controls and DEL. Each of these is below U+00A0.
constexpr bool Escaped(char32_t point) {
  return point < 0x20 || point == U'"' || point == U'\\' || (point >= 0x7F && point <= 0x9F);
}

// The most bytes a character that is not plain takes: an escape "\\u00XX".
constexpr std::size_t kMostPerCharacter = 6;

char *PutEscape(char *at, char32_t point) {
  *at++ = '\\';
  if (point == U'"' || point == U'\\') {
    *at++ = static_cast<char>(point);
    return at;
  }
  constexpr char kDigits[] = "0123456789ABCDEF";
  *at++ = 'u';
  *at++ = '0';
  *at++ = '0';
  *at++ = kDigits[point >> 4];
  *at++ = kDigits[point & 0xF];
  return at;
}

char *PutCharacter(char *at, char32_t point) {
  return Escaped(point) ? PutEscape(at, point) : PutUtf8(at, point);
}

// A JSON string of a UTF-16 text. Plain units are copied, a byte each, as they are
// checked; each other character is decoded (a lone surrogate shows U+FFFD). The room
// asked for covers a byte for each unit left and the closing quote, and the most the
// character at hand can take.
void PutJsonString(JsonWriter &out, std::u16string_view text) {
  const char16_t *unit = text.data();
  const char16_t *const end = unit + text.size();
  char *at = out.Room(text.size() + 2);
  *at++ = '"';
  for (;;) {
    for (; end - unit >= 8; unit += 8) {
      std::uint64_t units[2];
      std::memcpy(units, unit, sizeof units);
      if (((units[0] | units[1]) & EachUnit(0xFF80)) != 0) break;  // a unit from 0x80 up
      char narrowed[8];
      for (int i = 0; i < 8; ++i) narrowed[i] = static_cast<char>(unit[i]);
      std::uint64_t word;
      std::memcpy(&word, narrowed, sizeof word);
      if (!PlainBytes(word)) break;
      std::memcpy(at, narrowed, sizeof narrowed);
      at += sizeof narrowed;
    }
    while (unit != end && PlainUnit(*unit)) *at++ = static_cast<char>(*unit++);
    if (unit == end) break;
    CodePoint point = CodePointAt(text, static_cast<std::size_t>(unit - text.data()));
    unit += point.units;
    out.Done(at);
    at = out.Room(kMostPerCharacter + static_cast<std::size_t>(end - unit) + 1);
    at = PutCharacter(at, point.lone ? kReplacement : point.value);
  }
  *at++ = '"';
  out.Done(at);
}

// The same for a text of bytes, as BytesToWide reads it: plain bytes are copied as they
// are checked, a valid UTF-8 sequence stands as it is unless it is a C1 control, and any other
// byte shows U+FFFD.
void PutJsonBytesString(JsonWriter &out, std::string_view bytes) {
  const std::size_t size = bytes.size();
  char *at = out.Room(size + 2);
  *at++ = '"';
  for (std::size_t i = 0;;) {
    for (std::uint64_t word; size - i >= sizeof word; i += sizeof word) {
      std::memcpy(&word, bytes.data() + i, sizeof word);
      if (!PlainBytes(word)) break;
      std::memcpy(at, &word, sizeof word);
      at += sizeof word;
    }
    while (i < size && PlainByte(bytes[i])) *at++ = bytes[i++];
    if (i == size) break;
    Utf8Sequence sequence = Utf8SequenceAt(bytes, i);
    const std::size_t length = sequence.length == 0 ? 1 : sequence.length;
    out.Done(at);
    at = out.Room(kMostPerCharacter + (size - i - length) + 1);
    if (sequence.length == 0) {
      at = PutUtf8(at, kReplacement);
    } else if (Escaped(sequence.value)) {
      at = PutEscape(at, sequence.value);
    } else {
      std::memcpy(at, bytes.data() + i, length);
      at += length;
    }
    i += length;
  }
  *at++ = '"';
  out.Done(at);
}

bool ValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  // ASCII eight bytes at a time.
  for (std::uint64_t word; bytes.size() - i >= sizeof word; i += sizeof word) {
    std::memcpy(&word, bytes.data() + i, sizeof word);
    if ((word & EachByte(0x80)) != 0) break;
  }
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = Utf8SequenceAt(bytes, i).length;
    if (length == 0) return false;
    i += length;
  }
  return true;
}

void PutJsonExactBytes(JsonWriter &out, std::string_view bytes) {
  if (ValidUtf8(bytes)) {
    out.Put("null");
    return;
  }
  constexpr char kDigits[] = "0123456789abcdef";
  char *at = out.Room(2 * bytes.size() + 2);
  *at++ = '"';
  for (unsigned char byte : bytes) {
    *at++ = kDigits[byte >> 4];
    *at++ = kDigits[byte & 0xF];
  }
  *at++ = '"';
  out.Done(at);
}

// A member's name as it stands before its value, `, "name": `, made when the program is
// compiled. The names are the program's own: plain ASCII, with nothing to escape (a name
// that is not fails the build). That the names of one object differ is checked on the
// report's documents by the tests' strict reader, which refuses a duplicate key.
template <std::size_t N>
struct Name {
  consteval Name(const char (&name)[N]) {
    const char before[] = ", \"";
    const char after[] = "\": ";
    for (std::size_t i = 0; i < 3; ++i) text[i] = before[i];
    for (std::size_t i = 0; i + 1 < N; ++i) {
      if (!PlainByte(name[i])) throw "a member name is plain ASCII";
      text[3 + i] = name[i];
    }
    for (std::size_t i = 0; i < 3; ++i) text[N + 2 + i] = after[i];
  }
  static constexpr std::size_t kSize = N + 5;
  char text[kSize] = {};
};

// The most bytes of a number, true, false or null: the 20 digits of the largest uint64.
constexpr std::size_t kMostPerScalar = 20;

// An object's members, each written after its name (the first without the comma).
class Members {
 public:
  explicit Members(JsonWriter &out) : out_(out) { out_.Put("{"); }
  Members(const Members &) = delete;
  Members &operator=(const Members &) = delete;
  void End() { out_.Put("}"); }

  // The member's name, and room for room bytes of its value after it.
  template <Name K>
  char *Key(std::size_t room) {
    char *at = out_.Room(K.kSize + room);
    if (first_) {
      first_ = false;
      std::memcpy(at, K.text + 2, K.kSize - 2);
      return at + K.kSize - 2;
    }
    std::memcpy(at, K.text, K.kSize);
    return at + K.kSize;
  }

  template <Name K>
  void Raw(std::string_view json) {
    char *at = Key<K>(json.size());
    std::memcpy(at, json.data(), json.size());
    out_.Done(at + json.size());
  }
  template <Name K>
  void Null() {
    Raw<K>("null");
  }
  template <Name K>
  void Wide(std::u16string_view text) {
    out_.Done(Key<K>(0));
    PutJsonString(out_, text);
  }
  template <Name K>
  void Text(const std::optional<std::string> &bytes) {
    Text<K>(bytes ? &*bytes : nullptr);
  }
  template <Name K>
  void Text(const std::string *bytes) {
    if (bytes == nullptr) return Null<K>();
    out_.Done(Key<K>(0));
    PutJsonBytesString(out_, *bytes);
  }
  template <Name K>
  void ExactBytes(std::string_view bytes) {
    out_.Done(Key<K>(0));
    PutJsonExactBytes(out_, bytes);
  }
  template <Name K, typename T>
  void Number(const std::optional<T> &value) {
    if (!value) return Null<K>();
    char *at = Key<K>(kMostPerScalar);
    out_.Done(std::to_chars(at, at + kMostPerScalar, *value).ptr);
  }
  template <Name K>
  void Flag(const std::optional<bool> &value) {
    Raw<K>(value ? (*value ? "true" : "false") : "null");
  }
  // A text and, beside it, the exact bytes of one that is not UTF-8.
  template <Name K, Name Bytes>
  void TextWithBytes(const std::string *bytes) {
    Text<K>(bytes);
    if (bytes == nullptr) return Null<Bytes>();
    ExactBytes<Bytes>(*bytes);
  }
  template <Name K, Name Bytes>
  void TextWithBytes(const std::optional<std::string> &bytes) {
    TextWithBytes<K, Bytes>(bytes ? &*bytes : nullptr);
  }

 private:
  JsonWriter &out_;
  bool first_ = true;
};

std::optional<std::string> LifeTime(const std::optional<platform::registers::LifeTimeEstimate> &estimate) {
  if (!estimate) return std::nullopt;
  return LifeTimeText(*estimate);
}

void MmcObject(JsonWriter &out, const CardRegisters &card) {
  Members m(out);
  m.Raw<"kind">("\"mmc\"");
  m.Text<"type">(card.type);
  m.Number<"manufacturer_id">(card.manufacturerId);
  m.Number<"oem_id">(card.oemId);
  m.Text<"oem">(card.oemText);
  m.Text<"product">(card.productName);
  m.Text<"revision">(card.revision);
  m.Number<"serial">(card.serial);
  m.Text<"manufactured">(card.manufactured);
  m.Number<"csd_version">(card.csdVersion);
  m.Text<"capacity_class">(card.capacityClass);
  m.Number<"csd_capacity_bytes">(card.csdCapacity);
  m.Text<"sd_spec_version">(card.specVersion);
  m.Number<"speed_class">(card.speedClass);
  m.Number<"uhs_speed_grade">(card.uhsSpeedGrade);
  m.Number<"video_speed_class">(card.videoSpeedClass);
  m.Number<"app_performance_class">(card.appPerformanceClass);
  m.Number<"allocation_unit_bytes">(card.allocationUnit);
  m.Number<"preferred_erase_size_bytes">(card.preferredEraseSize);
  m.Number<"ext_csd_revision">(card.extCsdRevision);
  m.Text<"life_time_a">(LifeTime(card.lifeTimeA));
  m.Text<"life_time_b">(LifeTime(card.lifeTimeB));
  m.Text<"pre_eol">(card.preEol ? std::optional(PreEolText(*card.preEol)) : std::nullopt);
  m.End();
}

void UsbObject(JsonWriter &out, const UsbDescription &usb) {
  Members m(out);
  m.Raw<"kind">("\"usb\"");
  m.Number<"vendor_id">(usb.vendorId);
  m.Number<"product_id">(usb.productId);
  m.Text<"vendor">(usb.vendor);
  m.Text<"product">(usb.product);
  m.Text<"serial">(usb.serial);
  m.Flag<"mass_storage">(usb.massStorage);
  m.Flag<"card_reader">(usb.cardReader);
  static const std::string kNote = kThroughReader;
  m.Text<"note">(usb.cardReader ? &kNote : nullptr);
  m.End();
}

// Whether the bytes of a card's name (WideToBytes) are valid UTF-8 is plain where the name
// is ASCII; any other name is turned into its bytes to tell.
void PutNameBytes(JsonWriter &out, std::u16string_view name) {
  for (char16_t unit : name) {
    if (unit >= 0x80) return PutJsonExactBytes(out, WideToBytes(name));
  }
  out.Put("null");
}

void CardObject(JsonWriter &out, const ReportedCard &card) {
  const std::optional<CardDescription> &about = card.description;
  const CardDescription *known = about ? &*about : nullptr;
  static const std::optional<std::string> kNone;
  Members m(out);
  m.Wide<"name">(card.texts.card);
  out.Done(m.Key<"name_bytes">(0));
  PutNameBytes(out, card.texts.card);
  m.Wide<"capacity">(card.texts.capacity);
  m.Wide<"free">(card.texts.free);
  m.Wide<"serial">(card.texts.serial);
  m.Wide<"manufacturer">(card.texts.manufacturer);
  m.Wide<"card_id">(card.texts.cardId);
  m.TextWithBytes<"mount_point", "mount_point_bytes">(known ? &known->mountPoint : nullptr);
  m.Text<"device">(known ? &known->device : nullptr);
  m.Text<"fs_type">(known ? &known->fsType : nullptr);
  m.TextWithBytes<"label", "label_bytes">(known ? known->label : kNone);
  m.Text<"uuid">(known ? known->uuid : kNone);
  m.Number<"capacity_bytes">(card.space ? std::optional(card.space->total) : std::nullopt);
  m.Number<"free_bytes">(card.space ? std::optional(card.space->availableToCaller) : std::nullopt);
  m.Flag<"read_only">(known ? std::optional(known->readOnly) : std::nullopt);
  m.Text<"bus">(known ? known->bus : kNone);
  m.Flag<"removable">(known ? known->removable : std::nullopt);
  if (known && known->registers) {
    out.Done(m.Key<"card">(0));
    MmcObject(out, *known->registers);
  } else if (known && known->usb) {
    out.Done(m.Key<"card">(0));
    UsbObject(out, *known->usb);
  } else {
    m.Null<"card">();
  }
  m.End();
}

}  // namespace

std::string JsonString(std::u16string_view text) {
  std::string out;
  {
    JsonWriter writer(out);
    PutJsonString(writer, text);
  }
  return out;
}

std::string JsonBytesString(std::string_view bytes) {
  std::string out;
  {
    JsonWriter writer(out);
    PutJsonBytesString(writer, bytes);
  }
  return out;
}

std::string JsonExactBytes(std::string_view bytes) {
  std::string out;
  {
    JsonWriter writer(out);
    PutJsonExactBytes(writer, bytes);
  }
  return out;
}

std::string FormatJsonStart() {
  return "{\"schema_version\": " + std::to_string(kSchemaVersion) + ", \"cards\": ";
}

std::string FormatJsonCard(const ReportedCard &card, bool first) {
  constexpr std::size_t kCardSize = 512;  // about what a card without registers takes
  std::string out;
  out.reserve(kCardSize);
  AppendJsonCard(out, card, first);
  return out;
}

void AppendJsonCard(std::string &out, const ReportedCard &card, bool first) {
  JsonWriter writer(out);
  writer.Put(first ? "[\n  " : ",\n  ");
  CardObject(writer, card);
}

std::string FormatJsonCardsEnd(bool anyCard) {
  return anyCard ? "\n]" : "[]";
}

std::string FormatJsonEnd() {
  return "}\n";
}

std::string FormatJsonReport(const std::vector<ReportedCard> &cards) {
  std::string out = FormatJsonStart();
  for (std::size_t i = 0; i < cards.size(); ++i) out += FormatJsonCard(cards[i], i == 0);
  return out + FormatJsonCardsEnd(!cards.empty()) + FormatJsonEnd();
}

}  // namespace report
