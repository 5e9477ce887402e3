// What an SD or MMC card tells about itself through the texts of its sysfs folder: the
// card identification (CID), card-specific data (CSD), SD configuration (SCR) and SD
// status (SSR) registers as hex, and the values the kernel has already decoded from them
// (name, date, manfid, ...), with an eMMC's life-time estimates. Pure text in, facts out:
// nothing here reads a file. A field whose text is missing, cut short, not hex or holds a
// reserved value is absent, never guessed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform::registers {

// The texts of a card's sysfs attributes by file name ("cid", "csd", "scr", "ssr",
// "type", "name", "oemid", "manfid", "serial", "date", "hwrev", "fwrev",
// "preferred_erase_size", "life_time", "pre_eol_info", "rev"), as read: only the files
// that exist.
using CardAttributes = std::map<std::string, std::string, std::less<>>;

// The names of the attributes above, for the reader of the folder: those every card has,
// those of SD cards, and those of MMC devices (eMMC), by the
// kernel's type.
inline constexpr std::string_view kCardAttributeNames[] = {
    "type", "cid", "csd", "name", "oemid", "manfid", "serial", "date", "hwrev", "fwrev", "preferred_erase_size"};
inline constexpr std::string_view kSdAttributeNames[] = {"scr", "ssr"};
inline constexpr std::string_view kMmcAttributeNames[] = {"rev", "life_time", "pre_eol_info"};

// An eMMC's estimate of the life time used, as the device reports it: 1 for 0-10 %, ...,
// 10 for 90-100 %, 11 past its estimated life time.
struct LifeTimeEstimate {
  unsigned level = 0;
  friend bool operator==(const LifeTimeEstimate &, const LifeTimeEstimate &) = default;
};

// "0-10 %" ... "90-100 %", "exceeded".
std::string LifeTimeText(LifeTimeEstimate estimate);

// The lower end of the estimate's range as a share of the whole: 0 for 0-10 %, 0.9 for
// 90-100 %, 1 for a device past its estimated life time.
double LifeTimeUsedAtLeast(LifeTimeEstimate estimate);

enum class PreEolState { kNormal, kWarning, kUrgent };

// "normal", "warning", "urgent".
std::string PreEolText(PreEolState state);

struct CardRegisters {
  std::optional<std::string> type;  // "SD", "MMC", "SDIO", "SDcombo", as the kernel names it

  // Identification (CID)
  std::optional<unsigned> manufacturerId;
  std::optional<unsigned> oemId;           // SD: 16 bits; MMC: 8 bits
  std::optional<std::string> oemText;      // an SD card's OEM/application ID as its two letters
  std::optional<std::string> productName;  // "SL16G"
  std::optional<std::string> revision;     // "8.0": major.minor
  std::optional<std::uint32_t> serial;
  std::optional<std::string> manufactured;  // "2019-06"

  // Card-specific data (CSD)
  std::optional<unsigned> csdVersion;        // 1, 2 or 3: the register's structure version + 1
  std::optional<std::string> capacityClass;  // SD only: "SDSC", "SDHC", "SDXC", "SDUC"
  std::optional<std::uint64_t> csdCapacity;  // SD only: the user area in bytes as the CSD gives it

  // SD configuration (SCR)
  std::optional<std::string> specVersion;  // "1.0", "1.10", "2.00", "3.0X", "4.XX", ... "9.XX"

  // SD status (SSR)
  std::optional<unsigned> speedClass;           // 0, 2, 4, 6, 10
  std::optional<unsigned> uhsSpeedGrade;        // 0, 1, 3
  std::optional<unsigned> videoSpeedClass;      // 0, 6, 10, 30, 60, 90
  std::optional<unsigned> appPerformanceClass;  // 0, 1, 2
  std::optional<std::uint64_t> allocationUnit;  // bytes

  std::optional<std::uint64_t> preferredEraseSize;  // bytes, as the kernel gives it

  // eMMC
  std::optional<unsigned> extCsdRevision;
  std::optional<LifeTimeEstimate> lifeTimeA;
  std::optional<LifeTimeEstimate> lifeTimeB;
  std::optional<PreEolState> preEol;

  friend bool operator==(const CardRegisters &, const CardRegisters &) = default;
};

// Where the kernel already gives a decoded attribute (name, date, manfid, oemid, serial,
// hwrev and fwrev) it is taken; the register is the fallback.
CardRegisters DecodeCardRegisters(const CardAttributes &attributes);

}  // namespace platform::registers
