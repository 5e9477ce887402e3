// Feeds the card register decoder any attribute texts at all, and checks that every fact
// it gives stays within what the registers can say.
//
// Input sections (see input_sections.h): each header names a sysfs attribute ("cid",
// "csd", "scr", "ssr", "type", "name", "date", "life_time", ...) and its content is the
// file's text. Any attribute may be missing or repeated (the last one counts).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/input_sections.h"
#include "platform/registers/card_registers.h"

namespace {

using namespace platform::registers;

void Check(bool condition) {
  if (!condition) std::abort();
}

bool Printable(const std::string &text) {
  for (char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return !text.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  CardAttributes attributes;
  for (const fuzz_input::Section &section : fuzz_input::SplitSections(data, size)) {
    attributes[std::string(section.header)] = std::string(section.content);
  }
  CardRegisters card = DecodeCardRegisters(attributes);
  const bool sd = card.type == "SD" || card.type == "SDcombo";
  const bool mmc = card.type == "MMC";

  if (card.type) Check(Printable(*card.type));
  if (card.productName) Check(Printable(*card.productName));
  if (card.oemText) Check(sd && card.oemText->size() == 2 && Printable(*card.oemText));
  if (card.manufacturerId) Check(*card.manufacturerId <= 0xFF);
  if (card.oemId) Check(*card.oemId <= (mmc ? 0xFFu : 0xFFFFu));
  if (card.manufactured) {
    Check(card.manufactured->size() == 7 && (*card.manufactured)[4] == '-');
    int month = std::atoi(card.manufactured->c_str() + 5);
    Check(month >= 1 && month <= 12);
  }
  if (card.revision) Check(card.revision->find('.') != std::string::npos);
  if (card.capacityClass || card.csdCapacity) Check(sd);
  if (card.csdCapacity) Check(*card.csdCapacity > 0);
  if (card.csdVersion) Check(*card.csdVersion >= 1 && *card.csdVersion <= 3);
  if (card.specVersion || card.speedClass || card.uhsSpeedGrade || card.videoSpeedClass || card.allocationUnit ||
      card.appPerformanceClass) {
    Check(sd);
  }
  if (card.speedClass) Check(*card.speedClass <= 10 && *card.speedClass % 2 == 0);
  if (card.uhsSpeedGrade) Check(*card.uhsSpeedGrade != 2 && *card.uhsSpeedGrade <= 3);
  if (card.appPerformanceClass) Check(*card.appPerformanceClass <= 2);
  if (card.allocationUnit) Check(*card.allocationUnit >= 16 * 1024 && *card.allocationUnit <= 64 * 1024 * 1024);
  if (card.lifeTimeA || card.lifeTimeB || card.preEol || card.extCsdRevision) Check(mmc);
  for (const auto &estimate : {card.lifeTimeA, card.lifeTimeB}) {
    if (!estimate) continue;
    Check(estimate->level >= 1 && estimate->level <= 11);
    double used = LifeTimeUsedAtLeast(*estimate);
    Check(used >= 0.0 && used <= 1.0);
    Check(!LifeTimeText(*estimate).empty());
  }
  Check(DecodeCardRegisters(attributes) == card);  // the same texts, the same facts
  return 0;
}
