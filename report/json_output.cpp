#include "report/json_output.h"

#include <cstdio>
#include <type_traits>

#include "platform/base/wide_text.h"

namespace report {

namespace {

using platform::linux_source::CardDescription;
using platform::linux_source::UsbDescription;
using platform::registers::CardRegisters;

constexpr char32_t kReplacement = 0xFFFD;

void AppendUnitEscape(std::string &out, char32_t unit) {
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(unit));
  out += escape;
}

void AppendJsonCodePoint(std::string &out, char32_t point) {
  if (point == U'"') {
    out += "\\\"";
  } else if (point == U'\\') {
    out += "\\\\";
  } else if (point < 0x20 || (point >= 0x7F && point <= 0x9F)) {
    AppendUnitEscape(out, point);
  } else {
    AppendUtf8(out, point);
  }
}

// Whether a character stands in a JSON string as it is: printable ASCII other than the
// quote and the backslash. A text of such characters alone is its JSON string as it
// stands, and its bytes are UTF-8.
constexpr bool Plain(char32_t point) {
  return point >= 0x20 && point < 0x7F && point != U'"' && point != U'\\';
}

template <typename Text>
bool AllPlain(const Text &text) {
  for (auto unit : text) {
    if (!Plain(static_cast<char32_t>(static_cast<std::make_unsigned_t<decltype(unit)>>(unit)))) return false;
  }
  return true;
}

// Whether the bytes are valid UTF-8: the conversion turns every other byte into a lone
// surrogate.
bool ValidUtf8(std::string_view bytes, std::u16string &wide) {
  wide = BytesToWide(bytes);
  for (std::size_t i = 0; i < wide.size();) {
    CodePoint point = CodePointAt(wide, i);
    if (point.lone) return false;
    i += point.units;
  }
  return true;
}

// Appends a JSON string of the text; of bytes, through their UTF-16 form (lossless).
void AppendJsonString(std::string &out, std::u16string_view text) {
  // Plain characters are copied as they are checked; the first other one has the text
  // written again, character by character.
  const std::size_t start = out.size();
  out.resize(start + text.size() + 2);
  char *at = out.data() + start;
  *at++ = '"';
  for (char16_t unit : text) {
    if (!Plain(unit)) {
      out.resize(start);
      out += '"';
      for (std::size_t i = 0; i < text.size();) {
        CodePoint point = CodePointAt(text, i);
        i += point.units;
        AppendJsonCodePoint(out, point.lone ? kReplacement : point.value);
      }
      out += '"';
      return;
    }
    *at++ = static_cast<char>(unit);
  }
  *at = '"';
}

void AppendJsonBytesString(std::string &out, std::string_view bytes) {
  if (!AllPlain(bytes)) return AppendJsonString(out, BytesToWide(bytes));
  out += '"';
  out += bytes;
  out += '"';
}

void AppendJsonExactBytes(std::string &out, std::string_view bytes) {
  std::u16string wide;
  if (AllPlain(bytes) || ValidUtf8(bytes, wide)) {
    out += "null";
    return;
  }
  constexpr char kDigits[] = "0123456789abcdef";
  out += '"';
  for (unsigned char byte : bytes) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
  }
  out += '"';
}

class Members {
 public:
  explicit Members(std::string &out) : out_(out) { out_ += '{'; }
  ~Members() { out_ += '}'; }
  Members(const Members &) = delete;
  Members &operator=(const Members &) = delete;

  std::string &Key(std::string_view key) {
    out_.append(first_ ? "\"" : ", \"");
    first_ = false;
    out_.append(key);
    out_.append("\": ");
    return out_;
  }
  void Raw(std::string_view key, std::string_view json) { Key(key) += json; }
  void Wide(std::string_view key, std::u16string_view text) { AppendJsonString(Key(key), text); }
  void Text(std::string_view key, const std::optional<std::string> &bytes) { Text(key, bytes ? &*bytes : nullptr); }
  void Text(std::string_view key, const std::string *bytes) {
    if (bytes != nullptr) {
      AppendJsonBytesString(Key(key), *bytes);
    } else {
      Key(key) += "null";
    }
  }
  template <typename T>
  void Number(std::string_view key, const std::optional<T> &value) {
    Key(key) += value ? std::to_string(*value) : "null";
  }
  void Flag(std::string_view key, const std::optional<bool> &value) {
    Key(key) += value ? (*value ? "true" : "false") : "null";
  }
  // A text and, beside it, the exact bytes of one that is not UTF-8.
  void TextWithBytes(std::string_view key, std::string_view bytesKey, const std::string *bytes) {
    Text(key, bytes);
    if (bytes != nullptr) {
      AppendJsonExactBytes(Key(bytesKey), *bytes);
    } else {
      Key(bytesKey) += "null";
    }
  }
  void TextWithBytes(std::string_view key, std::string_view bytesKey, const std::optional<std::string> &bytes) {
    TextWithBytes(key, bytesKey, bytes ? &*bytes : nullptr);
  }

 private:
  std::string &out_;
  bool first_ = true;
};

std::optional<std::string> LifeTime(const std::optional<platform::registers::LifeTimeEstimate> &estimate) {
  if (!estimate) return std::nullopt;
  return LifeTimeText(*estimate);
}

std::string MmcObject(const CardRegisters &card) {
  std::string out;
  Members m(out);
  m.Raw("kind", "\"mmc\"");
  m.Text("type", card.type);
  m.Number("manufacturer_id", card.manufacturerId);
  m.Number("oem_id", card.oemId);
  m.Text("oem", card.oemText);
  m.Text("product", card.productName);
  m.Text("revision", card.revision);
  m.Number("serial", card.serial);
  m.Text("manufactured", card.manufactured);
  m.Number("csd_version", card.csdVersion);
  m.Text("capacity_class", card.capacityClass);
  m.Number("csd_capacity_bytes", card.csdCapacity);
  m.Text("sd_spec_version", card.specVersion);
  m.Number("speed_class", card.speedClass);
  m.Number("uhs_speed_grade", card.uhsSpeedGrade);
  m.Number("video_speed_class", card.videoSpeedClass);
  m.Number("app_performance_class", card.appPerformanceClass);
  m.Number("allocation_unit_bytes", card.allocationUnit);
  m.Number("preferred_erase_size_bytes", card.preferredEraseSize);
  m.Number("ext_csd_revision", card.extCsdRevision);
  m.Text("life_time_a", LifeTime(card.lifeTimeA));
  m.Text("life_time_b", LifeTime(card.lifeTimeB));
  m.Text("pre_eol", card.preEol ? std::optional(PreEolText(*card.preEol)) : std::nullopt);
  return out;
}

std::string UsbObject(const UsbDescription &usb) {
  std::string out;
  Members m(out);
  m.Raw("kind", "\"usb\"");
  m.Number("vendor_id", usb.vendorId);
  m.Number("product_id", usb.productId);
  m.Text("vendor", usb.vendor);
  m.Text("product", usb.product);
  m.Text("serial", usb.serial);
  m.Flag("mass_storage", usb.massStorage);
  m.Flag("card_reader", usb.cardReader);
  m.Text("note", usb.cardReader ? std::optional<std::string>(kThroughReader) : std::nullopt);
  return out;
}

void AppendCardObject(std::string &out, const ReportedCard &card) {
  const std::optional<CardDescription> &about = card.description;
  const CardDescription *known = about ? &*about : nullptr;
  static const std::optional<std::string> kNone;
  Members m(out);
  m.Wide("name", card.texts.card);
  AppendJsonExactBytes(m.Key("name_bytes"), WideToBytes(card.texts.card));
  m.Wide("capacity", card.texts.capacity);
  m.Wide("free", card.texts.free);
  m.Wide("serial", card.texts.serial);
  m.Wide("manufacturer", card.texts.manufacturer);
  m.Wide("card_id", card.texts.cardId);
  m.TextWithBytes("mount_point", "mount_point_bytes", known ? &known->mountPoint : nullptr);
  m.Text("device", known ? &known->device : nullptr);
  m.Text("fs_type", known ? &known->fsType : nullptr);
  m.TextWithBytes("label", "label_bytes", known ? known->label : kNone);
  m.Text("uuid", known ? known->uuid : kNone);
  m.Number("capacity_bytes", card.space ? std::optional(card.space->total) : std::nullopt);
  m.Number("free_bytes", card.space ? std::optional(card.space->availableToCaller) : std::nullopt);
  m.Flag("read_only", known ? std::optional(known->readOnly) : std::nullopt);
  m.Text("bus", known ? known->bus : kNone);
  m.Flag("removable", known ? known->removable : std::nullopt);
  if (known && known->registers) {
    m.Raw("card", MmcObject(*known->registers));
  } else if (known && known->usb) {
    m.Raw("card", UsbObject(*known->usb));
  } else {
    m.Raw("card", "null");
  }
}

}  // namespace

std::string JsonString(std::u16string_view text) {
  std::string out;
  AppendJsonString(out, text);
  return out;
}

std::string JsonBytesString(std::string_view bytes) {
  std::string out;
  AppendJsonBytesString(out, bytes);
  return out;
}

std::string JsonExactBytes(std::string_view bytes) {
  std::string out;
  AppendJsonExactBytes(out, bytes);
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
  out += first ? "[\n  " : ",\n  ";
  AppendCardObject(out, card);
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
