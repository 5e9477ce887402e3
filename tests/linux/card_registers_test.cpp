// The card registers decoded from the texts of a card's sysfs folder: a table of register
// dumps of real card kinds to the facts they give.
#include "platform/registers/card_registers.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace platform::registers;

template <typename T>
void Show(std::ostream &out, const char *name, const std::optional<T> &value) {
  out << name << '=';
  if (value) {
    out << *value;
  } else {
    out << "null";
  }
  out << ' ';
}

std::string Shown(const CardRegisters &card) {
  std::ostringstream out;
  Show(out, "type", card.type);
  Show(out, "manufacturerId", card.manufacturerId);
  Show(out, "oemId", card.oemId);
  Show(out, "oemText", card.oemText);
  Show(out, "productName", card.productName);
  Show(out, "revision", card.revision);
  Show(out, "serial", card.serial);
  Show(out, "manufactured", card.manufactured);
  Show(out, "csdVersion", card.csdVersion);
  Show(out, "capacityClass", card.capacityClass);
  Show(out, "csdCapacity", card.csdCapacity);
  Show(out, "specVersion", card.specVersion);
  Show(out, "speedClass", card.speedClass);
  Show(out, "uhsSpeedGrade", card.uhsSpeedGrade);
  Show(out, "videoSpeedClass", card.videoSpeedClass);
  Show(out, "appPerformanceClass", card.appPerformanceClass);
  Show(out, "allocationUnit", card.allocationUnit);
  Show(out, "preferredEraseSize", card.preferredEraseSize);
  Show(out, "extCsdRevision", card.extCsdRevision);
  out << "lifeTimeA=" << (card.lifeTimeA ? LifeTimeText(*card.lifeTimeA) : "null") << ' ';
  out << "lifeTimeB=" << (card.lifeTimeB ? LifeTimeText(*card.lifeTimeB) : "null") << ' ';
  out << "preEol=" << (card.preEol ? PreEolText(*card.preEol) : "null");
  return out.str();
}

constexpr std::uint64_t kMiB = 1024 * 1024;

// Registers as the kernel prints them (cid, csd: 32 hex digits; scr: 16; ssr: 128).
const char *const kSanDiskCid = "035344534c313647801234abcd01364f";
const char *const kSanDiskCsd = "400e005a5b59000074797f800a4000a3";
const char *const kSanDiskScr = "0235800300000000";
const char *const kSanDiskSsr =
    "80000000000000000400900010291900000000000001000000000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000";
const char *const kSamsungCid = "1b534d4543315335309f1e2d3c0153f5";
const char *const kSamsungCsd = "400e005a5b590001dd2f7f800a40001d";
const char *const kSamsungScr = "0235848300000000";
const char *const kSamsungSsr =
    "8000000000000000040090001029391e00000000000200000000000000000000000000000000000000000000000000000000000000000000"
    "0000000000000000";
const char *const kToshibaCid = "02544d534430324720a0b1c2d3009a1d";
const char *const kToshibaCsd = "002600325f5a03fffefbff800a800085";
const char *const kToshibaScr = "0125000300000000";
const char *const kToshibaSsr =
    "8000000000000000020070001029000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "0000000000000000";
const char *const kEmmcCid = "150101384754463452035a6b7c8d4701";
const char *const kEmmcCsd = "d02701320f5903ffc00380000a4000df";

CardRegisters SanDiskFacts() {
  CardRegisters card;
  card.type = "SD";
  card.manufacturerId = 0x03;
  card.oemId = 0x5344;
  card.oemText = "SD";
  card.productName = "SL16G";
  card.revision = "8.0";
  card.serial = 0x1234abcd;
  card.manufactured = "2019-06";
  card.csdVersion = 2;
  card.capacityClass = "SDHC";
  card.csdCapacity = 29818 * 512 * 1024ull;
  card.specVersion = "3.0X";
  card.speedClass = 10;
  card.uhsSpeedGrade = 1;
  card.videoSpeedClass = 0;
  card.appPerformanceClass = 1;
  card.allocationUnit = 4 * kMiB;
  return card;
}

struct RegisterCase {
  const char *what;
  CardAttributes attributes;
  CardRegisters facts;
};

std::vector<RegisterCase> Cases() {
  std::vector<RegisterCase> cases;

  cases.push_back({"SanDisk SDHC, registers only",
                   {{"type", "SD\n"},
                    {"cid", std::string(kSanDiskCid) + "\n"},
                    {"csd", kSanDiskCsd},
                    {"scr", kSanDiskScr},
                    {"ssr", kSanDiskSsr}},
                   SanDiskFacts()});

  // The kernel's own decoding wins over the register where both are there.
  CardRegisters kernelFirst = SanDiskFacts();
  kernelFirst.productName = "SL16X";
  kernelFirst.manufactured = "2020-01";
  kernelFirst.serial = 0x00000042;
  kernelFirst.revision = "9.1";
  kernelFirst.preferredEraseSize = 4 * kMiB;
  cases.push_back({"decoded attributes before the register",
                   {{"type", "SD"},
                    {"cid", kSanDiskCid},
                    {"csd", kSanDiskCsd},
                    {"scr", kSanDiskScr},
                    {"ssr", kSanDiskSsr},
                    {"name", "SL16X\n"},
                    {"date", "01/2020\n"},
                    {"serial", "0x00000042\n"},
                    {"manfid", "0x000003\n"},
                    {"oemid", "0x5344\n"},
                    {"hwrev", "0x9\n"},
                    {"fwrev", "0x1\n"},
                    {"preferred_erase_size", "4194304\n"}},
                   kernelFirst});

  CardRegisters samsung;
  samsung.type = "SD";
  samsung.manufacturerId = 0x1b;
  samsung.oemId = 0x534d;
  samsung.oemText = "SM";
  samsung.productName = "EC1S5";
  samsung.revision = "3.0";
  samsung.serial = 0x9f1e2d3c;
  samsung.manufactured = "2021-03";
  samsung.csdVersion = 2;
  samsung.capacityClass = "SDXC";
  samsung.csdCapacity = 122160 * 512 * 1024ull;
  samsung.specVersion = "6.XX";
  samsung.speedClass = 10;
  samsung.uhsSpeedGrade = 3;
  samsung.videoSpeedClass = 30;
  samsung.appPerformanceClass = 2;
  samsung.allocationUnit = 4 * kMiB;
  cases.push_back(
      {"Samsung SDXC, U3 V30 A2",
       {{"type", "SD"}, {"cid", kSamsungCid}, {"csd", kSamsungCsd}, {"scr", kSamsungScr}, {"ssr", kSamsungSsr}},
       samsung});

  CardRegisters toshiba;
  toshiba.type = "SD";
  toshiba.manufacturerId = 0x02;
  toshiba.oemId = 0x544d;
  toshiba.oemText = "TM";
  toshiba.productName = "SD02G";
  toshiba.revision = "2.0";
  toshiba.serial = 0xa0b1c2d3;
  toshiba.manufactured = "2009-10";
  toshiba.csdVersion = 1;
  toshiba.capacityClass = "SDSC";
  toshiba.csdCapacity = 2048 * kMiB;
  toshiba.specVersion = "1.10";
  toshiba.speedClass = 4;
  toshiba.uhsSpeedGrade = 0;
  toshiba.videoSpeedClass = 0;
  toshiba.appPerformanceClass = 0;
  toshiba.allocationUnit = 1 * kMiB;
  cases.push_back(
      {"Toshiba SDSC 2 GB, 1024-byte blocks",
       {{"type", "SD"}, {"cid", kToshibaCid}, {"csd", kToshibaCsd}, {"scr", kToshibaScr}, {"ssr", kToshibaSsr}},
       toshiba});

  CardRegisters emmc;
  emmc.type = "MMC";
  emmc.manufacturerId = 0x15;
  emmc.oemId = 0x01;
  emmc.productName = "8GTF4R";
  emmc.revision = "0.3";
  emmc.serial = 0x5a6b7c8d;
  emmc.manufactured = "2020-04";  // 1997 + 7, counted from 2013 on a device of EXT_CSD revision 8
  emmc.extCsdRevision = 8;
  emmc.lifeTimeA = LifeTimeEstimate{1};
  emmc.lifeTimeB = LifeTimeEstimate{3};
  emmc.preEol = PreEolState::kNormal;
  cases.push_back({"Samsung eMMC with life time",
                   {{"type", "MMC"},
                    {"cid", kEmmcCid},
                    {"csd", kEmmcCsd},
                    {"rev", "0x8\n"},
                    {"life_time", "0x01 0x03\n"},
                    {"pre_eol_info", "0x01\n"}},
                   emmc});

  CardRegisters worn;
  worn.type = "MMC";
  worn.extCsdRevision = 7;
  worn.lifeTimeA = LifeTimeEstimate{11};
  worn.preEol = PreEolState::kUrgent;
  cases.push_back({"an eMMC past its life, type B not defined",
                   {{"type", "MMC"}, {"rev", "0x7"}, {"life_time", "0x0b 0x00"}, {"pre_eol_info", "0x03"}},
                   worn});

  CardRegisters reserved;
  reserved.type = "MMC";
  cases.push_back({"reserved life-time and pre-EOL values, no revision for the CID's year",
                   {{"type", "MMC"}, {"life_time", "0x0c 0xff"}, {"pre_eol_info", "0x04"}, {"cid", kEmmcCid}},
                   [] {
                     CardRegisters card;
                     card.type = "MMC";
                     card.manufacturerId = 0x15;
                     card.oemId = 0x01;
                     card.productName = "8GTF4R";
                     card.revision = "0.3";
                     card.serial = 0x5a6b7c8d;
                     return card;
                   }()});

  CardRegisters cut;
  cut.type = "SD";
  cut.manufacturerId = 0x41;
  cut.serial = 0x00c0ffee;
  cases.push_back({"registers cut short, the kernel's numbers kept",
                   {{"type", "SD"},
                    {"cid", "41343253443136473000c0ff"},
                    {"csd", "400e005a5b59"},
                    {"scr", "02358003"},
                    {"ssr", "8000"},
                    {"manfid", "0x000041"},
                    {"serial", "0x00c0ffee"}},
                   cut});

  CardRegisters notHex;
  notHex.type = "SD";
  cases.push_back({"registers that are not hex",
                   {{"type", "SD"},
                    {"cid", "035344534c31364780zz34abcd01364f"},
                    {"csd", "400e005a5b59000074797f800a4000g3"},
                    {"scr", "0x35800300000000"},
                    {"ssr", std::string(128, '-')},
                    {"manfid", "three"},
                    {"serial", "0x1234abcd0"},
                    {"date", "13/2019"},
                    {"hwrev", "0x10"},
                    {"fwrev", "0x0"},
                    {"name", "SL\x01G"},
                    {"preferred_erase_size", "-1"}},
                   notHex});

  CardRegisters reservedSd;
  reservedSd.type = "SD";
  cases.push_back(
      {"reserved CSD structure, SCR structure and SSR values",
       {{"type", "SD"},
        {"csd", "c00e005a5b59000074797f800a4000a3"},
        {"scr", "1235800300000000"},
        {"ssr",
         "8000000000000000050090001029292a00000000000300000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000"}},
       [] {
         CardRegisters card;
         card.type = "SD";
         card.allocationUnit = 4 * kMiB;  // the only SSR field here that is not reserved
         return card;
       }()});

  cases.push_back({"no type: the CID's layout is unknown", {{"cid", kSanDiskCid}, {"csd", kSanDiskCsd}}, {}});
  cases.push_back({"nothing at all", {}, {}});
  return cases;
}

TEST(CardRegisters, DecodesTheTextsOfACardsFolder) {
  for (const RegisterCase &c : Cases()) {
    CardRegisters decoded = DecodeCardRegisters(c.attributes);
    EXPECT_EQ(Shown(decoded), Shown(c.facts)) << c.what;
    EXPECT_EQ(decoded, c.facts) << c.what;
  }
}

TEST(CardRegisters, SaysLifeTimeAsRangesOfUsedLife) {
  struct {
    unsigned level;
    const char *text;
    double atLeast;
  } const cases[] = {{1, "0-10 %", 0.0}, {2, "10-20 %", 0.1}, {10, "90-100 %", 0.9}, {11, "exceeded", 1.0}};
  for (const auto &c : cases) {
    EXPECT_EQ(LifeTimeText(LifeTimeEstimate{c.level}), c.text);
    EXPECT_DOUBLE_EQ(LifeTimeUsedAtLeast(LifeTimeEstimate{c.level}), c.atLeast);
  }
}

}  // namespace
