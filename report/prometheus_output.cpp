#include "report/prometheus_output.h"

#include <cstdio>
#include <functional>
#include <optional>

#include "platform/base/wide_text.h"
#include "report/number_texts.h"

namespace report {

namespace {

using platform::linux_source::UsbDescription;
using platform::registers::CardRegisters;

using Labels = std::vector<std::pair<std::string, std::string>>;

std::string LabelText(const Labels &labels) {
  std::string out = "{";
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) out += ',';
    out += labels[i].first + "=\"" + PrometheusLabelValue(labels[i].second) + "\"";
  }
  return out + "}";
}

template <typename T>
std::string Number(const std::optional<T> &value) {
  return value ? std::to_string(*value) : std::string();
}

std::string Name(const ReportedCard &card) {
  return WideToBytes(card.texts.card);
}

// The labels that tell one card's samples from another's.
Labels CardLabels(const ReportedCard &card) {
  return {{"name", Name(card)}, {"mount_point", card.description ? card.description->mountPoint : ""}};
}

Labels InfoLabels(const ReportedCard &card) {
  Labels labels = CardLabels(card);
  const auto &about = card.description;
  auto add = [&labels](const char *name, std::string value) { labels.emplace_back(name, std::move(value)); };
  add("device", about ? about->device : "");
  add("fs_type", about ? about->fsType : "");
  add("label", about ? about->label.value_or("") : "");
  add("uuid", about ? about->uuid.value_or("") : "");
  add("bus", about ? about->bus.value_or("") : "");
  add("serial", WideToBytes(card.texts.serial));
  add("manufacturer", WideToBytes(card.texts.manufacturer));
  add("card_id", WideToBytes(card.texts.cardId));
  const CardRegisters none;
  const CardRegisters &mmc = about && about->registers ? *about->registers : none;
  add("type", mmc.type.value_or(""));
  add("manufacturer_id", mmc.manufacturerId ? HexText(*mmc.manufacturerId, 2) : "");
  add("oem_id", mmc.oemText.value_or(mmc.oemId ? HexText(*mmc.oemId, 4) : ""));
  add("product", mmc.productName.value_or(""));
  add("revision", mmc.revision.value_or(""));
  add("card_serial", mmc.serial ? HexText(*mmc.serial, 8) : "");
  add("manufactured", mmc.manufactured.value_or(""));
  add("capacity_class", mmc.capacityClass.value_or(""));
  add("sd_spec_version", mmc.specVersion.value_or(""));
  add("speed_class", Number(mmc.speedClass));
  add("uhs_speed_grade", Number(mmc.uhsSpeedGrade));
  add("video_speed_class", Number(mmc.videoSpeedClass));
  add("app_performance_class", Number(mmc.appPerformanceClass));
  const UsbDescription noUsb;
  const UsbDescription &usb = about && about->usb ? *about->usb : noUsb;
  auto id = [](const std::optional<unsigned> &value) { return value ? UsbIdText(*value) : std::string(); };
  add("usb_vendor_id", id(usb.vendorId));
  add("usb_product_id", id(usb.productId));
  add("usb_vendor", usb.vendor.value_or(""));
  add("usb_product", usb.product.value_or(""));
  add("card_reader", about && about->usb ? (usb.cardReader ? "true" : "false") : "");
  return labels;
}

std::string Family(const char *name, const char *help, const std::vector<std::string> &samples) {
  std::string out = std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " gauge\n";
  for (const std::string &sample : samples) out += name + sample + "\n";
  return out;
}

std::string Sample(const Labels &labels, const std::string &value) {
  return LabelText(labels) + " " + value;
}

std::string Ratio(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);  // tenths: the estimates' steps
  return text;
}

}  // namespace

std::string PrometheusLabelValue(std::string_view bytes) {
  std::u16string wide = BytesToWide(bytes);
  std::string out;
  for (std::size_t i = 0; i < wide.size();) {
    CodePoint point = CodePointAt(wide, i);
    i += point.units;
    if (point.lone) {
      AppendUtf8(out, 0xFFFD);
    } else if (point.value == U'\\') {
      out += "\\\\";
    } else if (point.value == U'"') {
      out += "\\\"";
    } else if (point.value == U'\n') {
      out += "\\n";
    } else {
      AppendUtf8(out, point.value);
    }
  }
  return out;
}

std::string FormatPrometheus(const std::vector<ReportedCard> &cards) {
  std::vector<std::string> info, capacity, free, readOnly, lifeTime, preEol;
  for (const ReportedCard &card : cards) {
    info.push_back(Sample(InfoLabels(card), "1"));
    Labels labels = CardLabels(card);
    if (card.space) {
      capacity.push_back(Sample(labels, std::to_string(card.space->total)));
      free.push_back(Sample(labels, std::to_string(card.space->availableToCaller)));
    }
    if (!card.description) continue;
    readOnly.push_back(Sample(labels, card.description->readOnly ? "1" : "0"));
    if (!card.description->registers) continue;
    const CardRegisters &mmc = *card.description->registers;
    for (auto [kind, estimate] : {std::pair{"A", mmc.lifeTimeA}, std::pair{"B", mmc.lifeTimeB}}) {
      if (!estimate) continue;
      Labels typed = labels;
      typed.emplace_back("memory_type", kind);
      lifeTime.push_back(Sample(typed, Ratio(LifeTimeUsedAtLeast(*estimate))));
    }
    if (mmc.preEol) preEol.push_back(Sample(labels, std::to_string(static_cast<int>(*mmc.preEol) + 1)));
  }
  return Family("memvista_card_info", "A storage card mounted now; its identity in the labels, the value always 1.",
                info) +
         Family("memvista_card_capacity_bytes", "Size of the card's file system in bytes.", capacity) +
         Family("memvista_card_free_bytes", "Bytes of the card's file system free to the reader of the metrics.",
                free) +
         Family("memvista_card_read_only", "1 when the card's file system is mounted read-only, else 0.", readOnly) +
         Family("memvista_card_life_time_used_ratio",
                "Share of an eMMC's estimated life time used at least: the lower end of the range it reports "
                "(0 for 0-10 %, 0.9 for 90-100 %, 1 past its estimated life), by type of memory (A, B).",
                lifeTime) +
         Family("memvista_card_pre_eol_state", "An eMMC's pre-EOL state: 1 normal, 2 warning, 3 urgent.", preEol);
}

}  // namespace report
