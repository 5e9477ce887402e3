#include "platform/registers/card_registers.h"

#include <charconv>
#include <cstdio>
#include <vector>

namespace platform::registers {

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\0'))
    text.remove_suffix(1);
  return text;
}

std::optional<std::string_view> Attribute(const CardAttributes &attributes, std::string_view name) {
  auto found = attributes.find(name);
  if (found == attributes.end()) return std::nullopt;
  std::string_view text = Trim(found->second);
  if (text.empty()) return std::nullopt;
  return text;
}

// "0x1f", "1F" as a number; nothing for anything else or a value past 64 bits.
std::optional<std::uint64_t> HexNumber(std::string_view text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> DecimalNumber(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A register as the kernel prints it: exactly bits / 4 hex digits, the most significant
// first. Bit 0 is the last digit's lowest bit.
class Register {
 public:
  static std::optional<Register> Of(const CardAttributes &attributes, std::string_view name, std::size_t bits) {
    std::optional<std::string_view> text = Attribute(attributes, name);
    if (!text || text->size() != bits / 4) return std::nullopt;
    Register reg;
    for (char c : *text) {
      std::optional<std::uint64_t> digit = HexNumber(std::string_view(&c, 1));
      if (!digit) return std::nullopt;
      reg.digits_.push_back(static_cast<std::uint8_t>(*digit));
    }
    return reg;
  }

  // The field of width bits (at most 64) whose highest bit is high.
  std::uint64_t Bits(std::size_t high, std::size_t width) const {
    std::uint64_t value = 0;
    const std::size_t total = digits_.size() * 4;
    for (std::size_t bit = high + 1; bit-- > high + 1 - width;) {
      std::size_t fromTop = total - 1 - bit;
      value = (value << 1) | ((digits_[fromTop / 4] >> (3 - fromTop % 4)) & 1u);
    }
    return value;
  }

 private:
  std::vector<std::uint8_t> digits_;
};

// Printable ASCII of a register's bytes, blanks at the end dropped; nothing when a byte
// is not printable or nothing is left.
std::optional<std::string> AsciiText(const Register &reg, std::size_t high, std::size_t bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes; ++i) {
    auto byte = static_cast<char>(reg.Bits(high - 8 * i, 8));
    if (byte < 0x20 || byte > 0x7E) return std::nullopt;
    text += byte;
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> PrintableName(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return std::nullopt;
  }
  return std::string(text);
}

std::string Month(unsigned year, unsigned month) {
  char text[16];
  std::snprintf(text, sizeof text, "%04u-%02u", year, month);
  return text;
}

// The kernel's "06/2019".
std::optional<std::string> KernelDate(std::string_view text) {
  std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::optional<std::uint64_t> month = DecimalNumber(text.substr(0, slash));
  std::optional<std::uint64_t> year = DecimalNumber(text.substr(slash + 1));
  if (!month || !year || *month < 1 || *month > 12 || *year < 1900 || *year > 9999) return std::nullopt;
  return Month(static_cast<unsigned>(*year), static_cast<unsigned>(*month));
}

std::optional<unsigned> Nibble(const CardAttributes &attributes, std::string_view name) {
  std::optional<std::string_view> text = Attribute(attributes, name);
  if (!text) return std::nullopt;
  std::optional<std::uint64_t> value = HexNumber(*text);
  if (!value || *value > 0xF) return std::nullopt;
  return static_cast<unsigned>(*value);
}

std::optional<std::uint64_t> HexAttribute(const CardAttributes &attributes, std::string_view name,
                                          std::uint64_t largest) {
  std::optional<std::string_view> text = Attribute(attributes, name);
  if (!text) return std::nullopt;
  std::optional<std::uint64_t> value = HexNumber(*text);
  if (!value || *value > largest) return std::nullopt;
  return value;
}

std::optional<LifeTimeEstimate> Estimate(std::uint64_t value) {
  if (value < 0x01 || value > 0x0B) return std::nullopt;  // 0: not defined; above 0x0B: reserved
  return LifeTimeEstimate{static_cast<unsigned>(value)};
}

void DecodeSdIdentification(const Register &cid, CardRegisters &card) {
  card.manufacturerId = static_cast<unsigned>(cid.Bits(127, 8));
  card.oemId = static_cast<unsigned>(cid.Bits(119, 16));
  card.productName = AsciiText(cid, 103, 5);
  card.revision = std::to_string(cid.Bits(63, 4)) + "." + std::to_string(cid.Bits(59, 4));
  card.serial = static_cast<std::uint32_t>(cid.Bits(55, 32));
  auto month = static_cast<unsigned>(cid.Bits(11, 4));
  if (month >= 1 && month <= 12) card.manufactured = Month(2000 + static_cast<unsigned>(cid.Bits(19, 8)), month);
}

void DecodeMmcIdentification(const Register &cid, CardRegisters &card) {
  card.manufacturerId = static_cast<unsigned>(cid.Bits(127, 8));
  card.oemId = static_cast<unsigned>(cid.Bits(111, 8));
  card.productName = AsciiText(cid, 103, 6);
  card.revision = std::to_string(cid.Bits(55, 4)) + "." + std::to_string(cid.Bits(51, 4));
  card.serial = static_cast<std::uint32_t>(cid.Bits(47, 32));
  // The year counts from 1997; devices of EXT_CSD revision 5 and later count the same
  // four bits from 2013, so a year before 2010 moves on by 16.
  auto month = static_cast<unsigned>(cid.Bits(15, 4));
  if (month >= 1 && month <= 12 && card.extCsdRevision) {
    unsigned year = 1997 + static_cast<unsigned>(cid.Bits(11, 4));
    if (*card.extCsdRevision > 4 && year < 2010) year += 16;
    card.manufactured = Month(year, month);
  }
}

void DecodeSdCsd(const Register &csd, CardRegisters &card) {
  switch (csd.Bits(127, 2)) {
    case 0: {
      card.csdVersion = 1;
      card.capacityClass = "SDSC";
      std::uint64_t blockLength = csd.Bits(83, 4);
      if (blockLength >= 9 && blockLength <= 11) {
        card.csdCapacity = (csd.Bits(73, 12) + 1) << (csd.Bits(49, 3) + 2 + blockLength);
      }
      break;
    }
    case 1: {
      card.csdVersion = 2;
      std::uint64_t size = csd.Bits(69, 22);
      card.capacityClass = size >= 0xFFFF ? "SDXC" : "SDHC";  // SDXC from 32 GiB on
      card.csdCapacity = (size + 1) * 512 * 1024;
      break;
    }
    case 2:
      card.csdVersion = 3;
      card.capacityClass = "SDUC";
      card.csdCapacity = (csd.Bits(75, 28) + 1) * 512 * 1024;
      break;
    default:
      break;  // reserved
  }
}

void DecodeScr(const Register &scr, CardRegisters &card) {
  if (scr.Bits(63, 4) != 0) return;  // only structure version 1.0 is defined
  std::uint64_t spec = scr.Bits(59, 4);
  bool spec3 = scr.Bits(47, 1) != 0;
  bool spec4 = scr.Bits(42, 1) != 0;
  std::uint64_t specX = scr.Bits(41, 4);
  if (spec == 0 && !spec3 && !spec4 && specX == 0) card.specVersion = "1.0";
  if (spec == 1 && !spec3 && !spec4 && specX == 0) card.specVersion = "1.10";
  if (spec != 2) return;
  if (!spec3) {
    if (!spec4 && specX == 0) card.specVersion = "2.00";
  } else if (specX == 0) {
    card.specVersion = spec4 ? "4.XX" : "3.0X";
  } else if (specX <= 5) {
    card.specVersion = std::to_string(4 + specX) + ".XX";
  }
}

void DecodeSsr(const Register &ssr, CardRegisters &card) {
  static constexpr unsigned kSpeedClasses[] = {0, 2, 4, 6, 10};
  std::uint64_t speed = ssr.Bits(447, 8);
  if (speed < std::size(kSpeedClasses)) card.speedClass = kSpeedClasses[speed];

  std::uint64_t uhs = ssr.Bits(399, 4);
  if (uhs == 0 || uhs == 1 || uhs == 3) card.uhsSpeedGrade = static_cast<unsigned>(uhs);

  std::uint64_t video = ssr.Bits(391, 8);
  for (unsigned known : {0u, 6u, 10u, 30u, 60u, 90u}) {
    if (video == known) card.videoSpeedClass = known;
  }

  std::uint64_t application = ssr.Bits(339, 4);
  if (application <= 2) card.appPerformanceClass = static_cast<unsigned>(application);

  static constexpr std::uint64_t kMiB = 1024 * 1024;
  static constexpr std::uint64_t kLargeUnits[] = {12 * kMiB, 16 * kMiB, 24 * kMiB, 32 * kMiB, 64 * kMiB};
  std::uint64_t unit = ssr.Bits(431, 4);
  if (unit >= 1 && unit <= 0xA) card.allocationUnit = (16 * 1024) << (unit - 1);
  if (unit >= 0xB) card.allocationUnit = kLargeUnits[unit - 0xB];
}

void DecodeLifeTime(const CardAttributes &attributes, CardRegisters &card) {
  if (std::optional<std::string_view> text = Attribute(attributes, "life_time")) {
    std::size_t blank = text->find(' ');
    if (blank != std::string_view::npos) {
      std::optional<std::uint64_t> a = HexNumber(text->substr(0, blank));
      std::optional<std::uint64_t> b = HexNumber(Trim(text->substr(blank + 1)));
      if (a) card.lifeTimeA = Estimate(*a);
      if (b) card.lifeTimeB = Estimate(*b);
    }
  }
  std::optional<std::uint64_t> eol = HexAttribute(attributes, "pre_eol_info", 0xFF);
  if (eol == 1) card.preEol = PreEolState::kNormal;
  if (eol == 2) card.preEol = PreEolState::kWarning;
  if (eol == 3) card.preEol = PreEolState::kUrgent;
}

}  // namespace

std::string LifeTimeText(LifeTimeEstimate estimate) {
  if (estimate.level > 10) return "exceeded";
  return std::to_string((estimate.level - 1) * 10) + "-" + std::to_string(estimate.level * 10) + " %";
}

double LifeTimeUsedAtLeast(LifeTimeEstimate estimate) {
  return estimate.level > 10 ? 1.0 : (estimate.level - 1) / 10.0;
}

std::string PreEolText(PreEolState state) {
  switch (state) {
    case PreEolState::kNormal:
      return "normal";
    case PreEolState::kWarning:
      return "warning";
    case PreEolState::kUrgent:
      break;
  }
  return "urgent";
}

CardRegisters DecodeCardRegisters(const CardAttributes &attributes) {
  CardRegisters card;
  if (std::optional<std::string_view> type = Attribute(attributes, "type")) card.type = PrintableName(*type);
  const bool sd = card.type == "SD" || card.type == "SDcombo";
  const bool mmc = card.type == "MMC";

  if (std::optional<std::uint64_t> rev = HexAttribute(attributes, "rev", 0xFF); rev && mmc) {
    card.extCsdRevision = static_cast<unsigned>(*rev);
  }
  // A CID is read by the layout of its card's kind; without the kind it is not read.
  if (std::optional<Register> cid = Register::Of(attributes, "cid", 128)) {
    if (sd) DecodeSdIdentification(*cid, card);
    if (mmc) DecodeMmcIdentification(*cid, card);
  }
  if (std::optional<std::uint64_t> id = HexAttribute(attributes, "manfid", 0xFF)) {
    card.manufacturerId = static_cast<unsigned>(*id);
  }
  if (std::optional<std::uint64_t> id = HexAttribute(attributes, "oemid", mmc ? 0xFF : 0xFFFF)) {
    card.oemId = static_cast<unsigned>(*id);
  }
  if (sd && card.oemId) {
    std::string letters = {static_cast<char>(*card.oemId >> 8), static_cast<char>(*card.oemId & 0xFF)};
    card.oemText = PrintableName(letters);
    if (letters.find(' ') != std::string::npos) card.oemText.reset();
  }
  if (std::optional<std::string_view> name = Attribute(attributes, "name")) card.productName = PrintableName(*name);
  if (std::optional<unsigned> hardware = Nibble(attributes, "hwrev")) {
    if (std::optional<unsigned> firmware = Nibble(attributes, "fwrev")) {
      card.revision = std::to_string(*hardware) + "." + std::to_string(*firmware);
    }
  }
  if (std::optional<std::uint64_t> serial = HexAttribute(attributes, "serial", 0xFFFFFFFF)) {
    card.serial = static_cast<std::uint32_t>(*serial);
  }
  if (std::optional<std::string_view> date = Attribute(attributes, "date")) {
    if (std::optional<std::string> month = KernelDate(*date)) card.manufactured = month;
  }

  if (std::optional<Register> csd = Register::Of(attributes, "csd", 128)) {
    if (sd) DecodeSdCsd(*csd, card);
    if (mmc) card.csdVersion = static_cast<unsigned>(csd->Bits(127, 2)) + 1;
    if (mmc && card.csdVersion == 4) card.csdVersion.reset();  // 3: the version is in EXT_CSD
  }
  if (sd) {
    if (std::optional<Register> scr = Register::Of(attributes, "scr", 64)) DecodeScr(*scr, card);
    if (std::optional<Register> ssr = Register::Of(attributes, "ssr", 512)) DecodeSsr(*ssr, card);
  }
  if (std::optional<std::string_view> erase = Attribute(attributes, "preferred_erase_size")) {
    card.preferredEraseSize = DecimalNumber(*erase);
  }
  if (mmc) DecodeLifeTime(attributes, card);
  return card;
}

}  // namespace platform::registers
