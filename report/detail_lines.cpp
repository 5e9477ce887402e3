#include "report/detail_lines.h"

#include <cstdio>

#include "report/number_texts.h"

namespace report {

namespace {

using platform::linux_source::UsbDescription;
using platform::registers::CardRegisters;

std::string YesNo(bool value) {
  return value ? "yes" : "no";
}

template <typename T, typename Shown>
std::string Or(const std::optional<T> &value, Shown shown) {
  return value ? shown(*value) : std::string();
}

std::string Text(const std::optional<std::string> &value) {
  return value.value_or("");
}

std::string Bytes(std::uint64_t bytes) {
  return std::to_string(bytes) + " bytes";
}

void AddRegisters(std::vector<DetailLine> &lines, const CardRegisters &card) {
  auto number = [](unsigned value) { return std::to_string(value); };
  lines.emplace_back("Card type:", Text(card.type));
  lines.emplace_back("Manufacturer ID:", Or(card.manufacturerId, [](unsigned id) { return HexText(id, 2); }));
  std::string oem = Or(card.oemId, [](unsigned id) { return HexText(id, 4); });
  if (card.oemText) oem = *card.oemText + " (" + oem + ")";
  lines.emplace_back("OEM ID:", oem);
  lines.emplace_back("Product:", Text(card.productName));
  lines.emplace_back("Revision:", Text(card.revision));
  lines.emplace_back("Card serial:", Or(card.serial, [](std::uint32_t serial) { return HexText(serial, 8); }));
  lines.emplace_back("Manufactured:", Text(card.manufactured));
  lines.emplace_back("CSD version:", Or(card.csdVersion, [](unsigned v) { return std::to_string(v) + ".0"; }));
  lines.emplace_back("Capacity class:", Text(card.capacityClass));
  lines.emplace_back("CSD capacity:", Or(card.csdCapacity, Bytes));
  lines.emplace_back("SD version:", Text(card.specVersion));
  lines.emplace_back("Speed class:", Or(card.speedClass, [](unsigned c) { return "Class " + std::to_string(c); }));
  lines.emplace_back("UHS speed grade:", Or(card.uhsSpeedGrade, [](unsigned g) { return "U" + std::to_string(g); }));
  lines.emplace_back("Video class:", Or(card.videoSpeedClass, [](unsigned v) { return "V" + std::to_string(v); }));
  lines.emplace_back("App class:", Or(card.appPerformanceClass, [](unsigned a) { return "A" + std::to_string(a); }));
  lines.emplace_back("Allocation unit:", Or(card.allocationUnit, Bytes));
  lines.emplace_back("Erase size:", Or(card.preferredEraseSize, Bytes));
  if (card.type == "MMC") {
    lines.emplace_back("EXT_CSD rev.:", Or(card.extCsdRevision, number));
    auto lifeTime = [](platform::registers::LifeTimeEstimate e) { return LifeTimeText(e) + " used"; };
    lines.emplace_back("Life time A:", Or(card.lifeTimeA, lifeTime));
    lines.emplace_back("Life time B:", Or(card.lifeTimeB, lifeTime));
    lines.emplace_back("Pre-EOL:", Or(card.preEol, platform::registers::PreEolText));
  }
}

void AddUsb(std::vector<DetailLine> &lines, const UsbDescription &usb) {
  lines.emplace_back("USB vendor ID:", Or(usb.vendorId, UsbIdText));
  lines.emplace_back("USB product ID:", Or(usb.productId, UsbIdText));
  lines.emplace_back("USB vendor:", Text(usb.vendor));
  lines.emplace_back("USB product:", Text(usb.product));
  lines.emplace_back("USB serial:", Text(usb.serial));
  lines.emplace_back("Mass storage:", Or(usb.massStorage, YesNo));
  lines.emplace_back("Card reader:", YesNo(usb.cardReader));
  if (usb.cardReader) lines.emplace_back("Card identity:", kThroughReader);
}

}  // namespace

std::vector<DetailLine> DetailLines(const ReportedCard &card) {
  std::vector<DetailLine> lines;
  const auto &about = card.description;
  lines.emplace_back("Mount point:", about ? about->mountPoint : "");
  lines.emplace_back("Device:", about ? about->device : "");
  lines.emplace_back("File system:", about ? about->fsType : "");
  lines.emplace_back("Label:", about ? Text(about->label) : "");
  lines.emplace_back("UUID:", about ? Text(about->uuid) : "");
  lines.emplace_back("Total bytes:", card.space ? std::to_string(card.space->total) : "");
  lines.emplace_back("Free bytes:", card.space ? std::to_string(card.space->availableToCaller) : "");
  lines.emplace_back("Read-only:", about ? YesNo(about->readOnly) : "");
  lines.emplace_back("Bus:", about ? Text(about->bus) : "");
  lines.emplace_back("Removable:", about && about->removable ? YesNo(*about->removable) : "");
  if (about && about->registers) AddRegisters(lines, *about->registers);
  if (about && about->usb) AddUsb(lines, *about->usb);
  return lines;
}

}  // namespace report
