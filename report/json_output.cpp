#include "report/json_output.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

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

// A byte of value in each of the eight bytes of a word.
constexpr std::uint64_t EachByte(std::uint8_t value) {
  return 0x0101010101010101u * value;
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

// Texts are checked sixteen bytes, or eight UTF-16 units, at a time: a block of them is
// plain when each is. Their values are taken as signed, so that each test is one
// comparison of the block (a byte or unit from 0x80 or 0x8000 up is negative).
using ByteBlock = signed char __attribute__((vector_size(16)));
using UnitBlock = std::int16_t __attribute__((vector_size(16)));
using NarrowedUnits = signed char __attribute__((vector_size(8)));  // a UnitBlock's units as bytes
constexpr std::size_t kBlock = sizeof(ByteBlock);
constexpr std::size_t kUnitsInBlock = sizeof(UnitBlock) / sizeof(char16_t);

template <typename Block>
bool AllPlain(Block block) {
  const auto plain = (block > 0x1F) & (block < 0x7F) & ~((block == '"') | (block == '\\'));
  std::uint64_t halves[2];
  std::memcpy(halves, &plain, sizeof halves);
  return (halves[0] & halves[1]) == ~std::uint64_t{0};
}

// A text of count bytes, from Half up to a block, whose first and last Half bytes (over
// each other where count is below 2 * Half) are all plain, copied to to: the two make a
// block (twice over where Half is a quarter of it). false, with nothing copied, where
// they are not all plain.
template <std::size_t Half>
bool CopyPlainEnds(const char *from, std::size_t count, char *to) {
  unsigned char ends[kBlock];
  for (std::size_t at = 0; at < kBlock; at += 2 * Half) {
    std::memcpy(ends + at, from, Half);
    std::memcpy(ends + at + Half, from + count - Half, Half);
  }
  ByteBlock block;
  std::memcpy(&block, ends, kBlock);
  if (!AllPlain(block)) return false;
  std::memcpy(to, ends, Half);
  std::memcpy(to + count - Half, ends + Half, Half);
  return true;
}

// The plain bytes that a text of count bytes starts with, copied to to; returns how many.
// They are checked and copied a block at a time; the last ones, as the block that ends
// the text (over bytes copied already) where the text is that long, else as its ends (a
// text of four bytes up); a block that is not plain, and a shorter text, byte by byte.
[[gnu::always_inline]] inline std::size_t CopyPlainBytes(const char *from, std::size_t count, char *to) {
  std::size_t i = 0;
  ByteBlock block;
  for (; count - i >= kBlock; i += kBlock) {
    std::memcpy(&block, from + i, kBlock);
    if (!AllPlain(block)) break;
    std::memcpy(to + i, &block, kBlock);
  }
  if (i == count) return i;
  if (count - i < kBlock) {
    if (count >= kBlock) {
      std::memcpy(&block, from + count - kBlock, kBlock);
      if (AllPlain(block)) {
        std::memcpy(to + count - kBlock, &block, kBlock);
        return count;
      }
    } else if (count >= 8 ? CopyPlainEnds<8>(from, count, to) : count >= 4 && CopyPlainEnds<4>(from, count, to)) {
      return count;
    }
  }
  while (i < count && PlainByte(from[i])) {
    to[i] = from[i];
    ++i;
  }
  return i;
}

// Whether the units of a block are all plain; then narrowed holds them as bytes.
bool NarrowPlain(const UnitBlock &block, NarrowedUnits &narrowed) {
  if (!AllPlain(block)) return false;
  narrowed = __builtin_convertvector(block, NarrowedUnits);
  return true;
}

// The same for a text of count UTF-16 units, each plain unit copied as a byte; a text of
// four to seven units is taken as its first and last four.
[[gnu::always_inline]] inline std::size_t CopyPlainUnits(const char16_t *from, std::size_t count, char *to) {
  std::size_t i = 0;
  UnitBlock block;
  NarrowedUnits narrowed;
  for (; count - i >= kUnitsInBlock; i += kUnitsInBlock) {
    std::memcpy(&block, from + i, sizeof block);
    if (!NarrowPlain(block, narrowed)) break;
    std::memcpy(to + i, &narrowed, sizeof narrowed);
  }
  if (i == count) return i;
  if (count - i < kUnitsInBlock) {
    if (count >= kUnitsInBlock) {
      std::memcpy(&block, from + count - kUnitsInBlock, sizeof block);
      if (NarrowPlain(block, narrowed)) {
        std::memcpy(to + count - kUnitsInBlock, &narrowed, sizeof narrowed);
        return count;
      }
    } else if (count >= 4) {
      std::memcpy(&block, from, sizeof block / 2);
      std::memcpy(reinterpret_cast<char *>(&block) + sizeof block / 2, from + count - 4, sizeof block / 2);
      if (NarrowPlain(block, narrowed)) {
        std::memcpy(to, &narrowed, 4);
        std::memcpy(to + count - 4, reinterpret_cast<const char *>(&narrowed) + 4, 4);
        return count;
      }
    }
  }
  while (i < count && PlainUnit(from[i])) {
    to[i] = static_cast<char>(from[i]);
    ++i;
  }
  return i;
}

// A JSON string of a UTF-16 text. Plain units are copied, a byte each, as they are
// checked; each other character is decoded (a lone surrogate shows U+FFFD). The room
// asked for covers a byte for each unit left and the closing quote, and the most the
// character at hand can take. A text that is plain all through, the usual one, is
// written here; the rest of any other, from its first character that is not plain at i,
// by the part out of line, which returns where its text ends.
[[gnu::noinline]] char *PutJsonStringRest(JsonWriter &out, std::u16string_view text, std::size_t i, char *at) {
  const std::size_t size = text.size();
  for (;;) {
    CodePoint point = CodePointAt(text, i);
    i += point.units;
    out.Done(at);
    at = out.Room(kMostPerCharacter + (size - i) + 1);
    at = PutCharacter(at, point.lone ? kReplacement : point.value);
    const std::size_t plain = CopyPlainUnits(text.data() + i, size - i, at);
    at += plain;
    i += plain;
    if (i == size) return at;
  }
}

// Written at at, where room for a byte of each unit and the two quotes was asked for;
// returns whether the text was plain all through (and so ASCII).
[[gnu::always_inline]] inline bool PutJsonStringAt(JsonWriter &out, char *at, std::u16string_view text) {
  *at++ = '"';
  const std::size_t plain = CopyPlainUnits(text.data(), text.size(), at);
  at = plain == text.size() ? at + plain : PutJsonStringRest(out, text, plain, at + plain);
  *at++ = '"';
  out.Done(at);
  return plain == text.size();
}

bool PutJsonString(JsonWriter &out, std::u16string_view text) {
  return PutJsonStringAt(out, out.Room(text.size() + 2), text);
}

// The same for a text of bytes, as BytesToWide reads it: plain bytes are copied as they
// are checked, a valid UTF-8 sequence stands as it is unless it is a C1 control, and any
// other byte shows U+FFFD.
[[gnu::noinline]] char *PutJsonBytesStringRest(JsonWriter &out, std::string_view bytes, std::size_t i, char *at) {
  const std::size_t size = bytes.size();
  for (;;) {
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
    const std::size_t plain = CopyPlainBytes(bytes.data() + i, size - i, at);
    at += plain;
    i += plain;
    if (i == size) return at;
  }
}

[[gnu::always_inline]] inline bool PutJsonBytesStringAt(JsonWriter &out, char *at, std::string_view bytes) {
  *at++ = '"';
  const std::size_t plain = CopyPlainBytes(bytes.data(), bytes.size(), at);
  at = plain == bytes.size() ? at + plain : PutJsonBytesStringRest(out, bytes, plain, at + plain);
  *at++ = '"';
  out.Done(at);
  return plain == bytes.size();
}

bool PutJsonBytesString(JsonWriter &out, std::string_view bytes) {
  return PutJsonBytesStringAt(out, out.Room(bytes.size() + 2), bytes);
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

// The digits of each number below 100, two for each.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// The decimal digits of a number, written at at; returns their end. Their count is found
// first: a number of n bits has floor(n * log10(2)) digits or one more, and which it is
// tells a comparison with the power of ten there (the number's last bit set alike,
// which crosses no power of ten, makes zero a number of one bit). Then they are written
// from the last ones back.
char *PutDecimal(char *at, std::uint64_t value) {
  static constexpr std::array<std::uint64_t, kMostPerScalar> kPowersOfTen = [] {
    std::array<std::uint64_t, kMostPerScalar> powers{};
    std::uint64_t power = 1;
    for (std::uint64_t &each : powers) {
      each = power;
      power *= 10;
    }
    return powers;
  }();
  const std::uint64_t odd = value | 1;
  const std::size_t fewer = (static_cast<std::size_t>(std::bit_width(odd)) * 1233) >> 12;  // 1233 / 4096: log10(2)
  const std::size_t count = fewer + (odd >= kPowersOfTen[fewer] ? 1 : 0);
  char *const end = at + count;
  char *digit = end;
  // Four digits a round, their pairs worked out in 32 bits, while there are more.
  for (; value >= 10000; value /= 10000) {
    const auto four = static_cast<std::uint32_t>(value % 10000);
    digit -= 4;
    std::memcpy(digit, &kDigitPairs[2 * (four / 100)], 2);
    std::memcpy(digit + 2, &kDigitPairs[2 * (four % 100)], 2);
  }
  for (; value >= 100; value /= 100) {
    digit -= 2;
    std::memcpy(digit, &kDigitPairs[2 * (value % 100)], 2);
  }
  if (value >= 10) {
    std::memcpy(digit - 2, &kDigitPairs[2 * value], 2);
  } else {
    digit[-1] = static_cast<char>('0' + value);
  }
  return end;
}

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
  // Wide and Text return whether the text was plain all through.
  template <Name K>
  bool Wide(std::u16string_view text) {
    return PutJsonStringAt(out_, Key<K>(text.size() + 2), text);
  }
  template <Name K>
  bool Text(const std::optional<std::string> &bytes) {
    return Text<K>(bytes ? &*bytes : nullptr);
  }
  template <Name K>
  bool Text(const std::string *bytes) {
    if (bytes == nullptr) {
      Null<K>();
      return false;
    }
    return PutJsonBytesStringAt(out_, Key<K>(bytes->size() + 2), *bytes);
  }
  template <Name K>
  void ExactBytes(std::string_view bytes) {
    out_.Done(Key<K>(0));
    PutJsonExactBytes(out_, bytes);
  }
  template <Name K, typename T>
  void Number(const std::optional<T> &value) {
    if (!value) return Null<K>();
    static_assert(std::is_unsigned_v<T>, "the report's numbers are counts and sizes");
    out_.Done(PutDecimal(Key<K>(kMostPerScalar), *value));
  }
  template <Name K>
  void Flag(const std::optional<bool> &value) {
    if (!value) return Null<K>();
    if (*value) return Raw<K>("true");
    Raw<K>("false");
  }
  // A text and, beside it, the exact bytes of one that is not UTF-8.
  template <Name K, Name Bytes>
  void TextWithBytes(const std::string *bytes) {
    // A plain text is ASCII: its bytes are UTF-8.
    if (Text<K>(bytes) || bytes == nullptr) return Null<Bytes>();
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

void CardObject(JsonWriter &out, const CardFacts &texts, const std::optional<CardDescription> &about,
                const std::optional<platform::FreeSpace> &space) {
  const CardDescription *known = about ? &*about : nullptr;
  static const std::optional<std::string> kNone;
  Members m(out);
  if (m.Wide<"name">(texts.card)) {
    m.Null<"name_bytes">();  // a plain name is ASCII, and so are its bytes
  } else {
    out.Done(m.Key<"name_bytes">(0));
    PutNameBytes(out, texts.card);
  }
  m.Wide<"capacity">(texts.capacity);
  m.Wide<"free">(texts.free);
  m.Wide<"serial">(texts.serial);
  m.Wide<"manufacturer">(texts.manufacturer);
  m.Wide<"card_id">(texts.cardId);
  m.TextWithBytes<"mount_point", "mount_point_bytes">(known ? &known->mountPoint : nullptr);
  m.Text<"device">(known ? &known->device : nullptr);
  m.Text<"fs_type">(known ? &known->fsType : nullptr);
  m.TextWithBytes<"label", "label_bytes">(known ? known->label : kNone);
  m.Text<"uuid">(known ? known->uuid : kNone);
  m.Number<"capacity_bytes">(space ? std::optional(space->total) : std::nullopt);
  m.Number<"free_bytes">(space ? std::optional(space->availableToCaller) : std::nullopt);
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
  AppendJsonCard(out, card.texts, card.description, card.space, first);
}

void AppendJsonCard(std::string &out, const CardFacts &texts, const std::optional<CardDescription> &description,
                    const std::optional<platform::FreeSpace> &space, bool first) {
  JsonWriter writer(out);
  writer.Put(first ? "[\n  " : ",\n  ");
  CardObject(writer, texts, description, space);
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
