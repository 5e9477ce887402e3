/*
 * Turns the record of how mounts were judged and where each card's values came from into either
 * plain text lines or a JSON member. Both writers send their output through a Chunks, which
 * gathers it into large pieces for the caller's Writer and hands over the rest when it is
 * destroyed on return. The mounts come first, one at a time from ForEach, then the cards in the
 * reading's order. CardOf joins the core's and the source's record of a card by its name, and
 * small functions turn each part into a phrase or a JSON value. Text and JSON both ask
 * SerialOrigin which step gave the serial, so the two forms agree on it.
 */
#include "report/explanation_output.h"

#include <vector>

#include "cardinfo/display_texts.h"
#include "platform/base/wide_text.h"
#include "report/json_output.h"
#include "report/text_output.h"

namespace report {

namespace {

// Lines written in pieces of about 64 KiB: an explanation of a million mounts is never
// held whole, and costs few writes.
class Chunks {
 public:
  explicit Chunks(const Writer &write) : write_(write) {}
  ~Chunks() {
    // The last piece is usually below kChunkSize and goes out here, so the output is complete only
    // once the Chunks is gone. When nothing is left, no empty write is made.
    if (!chunk_.empty()) write_(chunk_);
  }
  // A copy would hold the same unwritten text, and both destructors would then write it.
  Chunks(const Chunks &) = delete;
  Chunks &operator=(const Chunks &) = delete;
  void Add(const std::string &text) {
    // The text is appended before the size is tested, so one text is never split over two writes
    // and a piece may exceed kChunkSize. With 65,500 bytes held, adding 100 gives 65,600, which
    // reaches 65,536, and all 65,600 go out in one write.
    chunk_ += text;
    if (chunk_.size() >= kChunkSize) {
      write_(chunk_);
      chunk_.clear();
    }
  }

 private:
  static constexpr std::size_t kChunkSize = 64 * 1024;
  // A reference, not a copy: the Writer must outlive this object, because the destructor still
  // calls it.
  const Writer &write_;
  std::string chunk_;
};

// Declared ahead because WriteTextExplanation calls it before its definition. The unnamed
// namespace opened again further down is the same one, so both name one function.
std::string CardLines(const Explanation &explanation, const DialogReading &reading);

}  // namespace

namespace {

using platform::linux_source::IdentityOrigin;
using platform::linux_source::IdentityPart;
using platform::linux_source::MountExplanation;
using platform::linux_source::MountRule;
using platform::linux_source::SerialExplanation;
using platform::linux_source::SerialForm;

// What both parts of the record hold about one card.
struct CardExplanation {
  // Both members are references into the Explanation, or to the empty record of Recorded, so the
  // Explanation must outlive this struct. Passing the struct by value copies no record.
  const platform::CardExplanation &core;
  const platform::linux_source::CardExplanation &source;
};

// A name or path of the system (bytes) as a JSON string.
std::string Json(const std::string &bytes) {
  // JsonString takes wide text, so the bytes are widened first. Where the exact bytes matter,
  // JsonMount adds JsonExactBytes beside it.
  return JsonString(BytesToWide(bytes));
}

std::string Quoted(const std::string &bytes) {
  return "\"" + TerminalBytes(bytes) + "\"";
}

std::string DeviceNumbers(const MountExplanation &mount) {
  return std::to_string(mount.major) + ":" + std::to_string(mount.minor);
}

// The keys are part of the JSON output, so renaming one changes what its readers see. The switch
// has no default, which lets a compiler that checks enum switches point out a rule added later; a
// value outside the enum gives an empty key.
const char *RuleKey(MountRule rule) {
  switch (rule) {
    case MountRule::kBelowMediaFolder:
      return "below_media_folder";
    case MountRule::kRemovableDisk:
      return "removable_disk";
    case MountRule::kCardBus:
      return "card_bus";
    case MountRule::kPseudoFileSystem:
      return "pseudo_file_system";
    case MountRule::kNetworkFileSystem:
      return "network_file_system";
    case MountRule::kRunningSystem:
      return "running_system";
    case MountRule::kOverMounted:
      return "over_mounted";
    case MountRule::kNoBlockDevice:
      return "no_block_device";
    case MountRule::kNotRemovable:
      return "not_removable";
  }
  return "";
}

// The rule decides which fields are read: folder for a media folder or the running system, disk
// for a removable or a fixed disk, bus and busFrom for a card bus. A new rule needs its case here
// as well as in RuleKey, or its line ends after the colon.
std::string Verdict(const MountExplanation &mount) {
  switch (mount.rule) {
    case MountRule::kBelowMediaFolder:
      return "card " + TerminalBytes(mount.card) + ": mounted below " + TerminalBytes(mount.folder);
    case MountRule::kRemovableDisk:
      return "card " + TerminalBytes(mount.card) + ": its disk is removable (" + TerminalBytes(mount.disk) + ")";
    case MountRule::kCardBus:
      // When busFrom equals the disk, the bus was read from sysfs; otherwise busFrom is named as
      // the place where udev's ID_BUS was found.
      return "card " + TerminalBytes(mount.card) + ": its disk sits on the " + TerminalBytes(mount.bus) + " bus (" +
             (mount.busFrom == mount.disk ? "sysfs " : "udev ID_BUS of ") + TerminalBytes(mount.busFrom) + ")";
    case MountRule::kPseudoFileSystem:
      return "not a card: a pseudo file system";
    case MountRule::kNetworkFileSystem:
      return "not a card: a network file system";
    case MountRule::kRunningSystem:
      return std::string("not listed: carries the running system (") + (mount.below ? "below " : "") +
             TerminalBytes(mount.folder) + ")";
    case MountRule::kOverMounted: {
      // hiddenBy counts from 0 while the mount lines count from 1, so a value of 4 points the user
      // to the line "mount 5".
      std::string later = "mount " + std::to_string(mount.hiddenBy + 1);
      // The source stands between commas because the sentence goes on, as in "hidden by mount 5,
      // /dev/sdb1, on the same folder". Without a source it reads "hidden by mount 5 on the same
      // folder".
      if (!mount.hiddenBySource.empty()) later += ", " + TerminalBytes(mount.hiddenBySource) + ",";
      return "not a card: hidden by " + later + " on the same folder";
    }
    case MountRule::kNoBlockDevice:
      return "not a card: no block device that sysfs knows (" + DeviceNumbers(mount) + ")";
    case MountRule::kNotRemovable:
      return "not a card: its disk is not removable and not on a card bus (" + TerminalBytes(mount.disk) + ")";
  }
  return "";
}

const char *FormText(SerialForm form) {
  switch (form) {
    case SerialForm::kAsIs:
      return "a FAT or exFAT serial, taken as it is";
    case SerialForm::kLow32:
      return "an NTFS serial, its low 32 bits";
    case SerialForm::kFirst32:
      return "a 128-bit UUID, its first 32 bits";
    case SerialForm::kNotASerial:
      break;
  }
  return "no serial form";
}

// The JSON counterpart of FormText; a form added to one needs its case in the other. kNotASerial
// leaves the switch and shares the last return with values outside the enum.
const char *FormKey(SerialForm form) {
  switch (form) {
    case SerialForm::kAsIs:
      return "as_is";
    case SerialForm::kLow32:
      return "low_32";
    case SerialForm::kFirst32:
      return "first_32";
    case SerialForm::kNotASerial:
      break;
  }
  return "none";
}

enum class SerialFrom { kNone, kUdev, kDriver, kBlkid };

// Which step gave the answer: the udev entry when its UUID has a serial form, else the
// file system's driver when it answered, else the probe when it ran and found one.
SerialFrom SerialOrigin(const SerialExplanation &serial) {
  // This test comes first because a UUID may have been found although no serial came of it. It
  // also lets SerialLine read the serial without a check of its own in the other cases.
  if (!serial.serial) return SerialFrom::kNone;
  // A UUID alone is not enough: with a udevForm of kNotASerial the answer is looked for further
  // on, at the driver if driverFolder is set, else at blkid.
  if (serial.udevUuid && serial.udevForm != SerialForm::kNotASerial) return SerialFrom::kUdev;
  if (!serial.driverFolder.empty()) return SerialFrom::kDriver;
  return SerialFrom::kBlkid;
}

std::string SerialLine(const SerialExplanation &serial) {
  if (!serial.asked) return "not read: the search found no file to ask about";
  std::string udev;
  // The udev part is worded first because each outcome below uses it, either as the source itself
  // or as the reason why a later step was needed.
  if (serial.udevRecord.empty()) {
    udev = "no udev entry (no device numbers)";
  } else if (!serial.udevUuid) {
    udev = "no ID_FS_UUID in " + TerminalBytes(serial.udevRecord);
  } else {
    udev = "udev ID_FS_UUID " + Quoted(*serial.udevUuid) + " of " + TerminalBytes(serial.udevRecord) + ", " +
           FormText(serial.udevForm);
  }
  std::string probe;
  // A driver folder takes precedence over the probe, in the same order as in SerialOrigin. Were
  // the two orders to differ, the line could credit the serial to one step and describe another.
  if (!serial.driverFolder.empty()) {
    probe = "the driver of the file system at " + TerminalBytes(serial.driverFolder) +
            (serial.driverUuid ? ", which gave " + Quoted(*serial.driverUuid) + ", " + FormText(serial.driverForm)
                               : ", which gave no UUID");
  } else if (serial.probed.empty()) {
    probe = "no device to probe";
  } else if (!serial.probedUuid) {
    probe = "libblkid found no UUID on " + TerminalBytes(serial.probed);
  } else {
    probe = "libblkid's probe of " + TerminalBytes(serial.probed) + " found " + Quoted(*serial.probedUuid) + ", " +
            FormText(serial.probedForm);
  }
  switch (SerialOrigin(serial)) {
    case SerialFrom::kUdev:
      return SerialText(*serial.serial) + " from " + udev;
    case SerialFrom::kDriver:
    case SerialFrom::kBlkid:
      // The udev text follows in brackets to show why udev did not settle it, for example "(no
      // ID_FS_UUID in ...)".
      return SerialText(*serial.serial) + " from " + probe + " (" + udev + ")";
    case SerialFrom::kNone:
      break;
  }
  return "none: " + udev + "; " + probe;
}

// The caller passes the udev key and the sysfs file name that belong to the part, since the part
// itself records only its origin, its path and its texts. The bus and disk come from the whole
// identity and serve to explain a part that was not found.
std::string IdentityLine(const IdentityPart &part, const char *udevKey, const char *sysfsFile,
                         const platform::linux_source::IdentityExplanation &identity) {
  if (!identity.asked) return "not read";
  std::string from;
  switch (part.origin) {
    case IdentityOrigin::kSysfsMmc:
      from = std::string("sysfs ") + sysfsFile + " of the mmc card";
      break;
    case IdentityOrigin::kSysfsUsb:
      // A USB device is described with the file name "manufacturer" where an mmc card has
      // "manfid"; "serial" is the same for both. Building a std::string makes this a comparison of
      // characters, not of pointers.
      from = std::string("sysfs ") + (sysfsFile == std::string("manfid") ? "manufacturer" : sysfsFile) +
             " of the USB device";
      break;
    case IdentityOrigin::kUdev:
      from = std::string("udev ") + udevKey;
      break;
    case IdentityOrigin::kNone: {
      // With no origin there is no text to quote, so the line gives what was known of the device
      // instead, for example "none (bus usb by udev ID_BUS, ...)" followed by the disk.
      std::string where = identity.disk.empty() ? "sysfs does not know the device" : TerminalBytes(identity.disk);
      std::string bus = identity.bus.empty() ? std::string("on no card bus") : "bus " + TerminalBytes(identity.bus);
      if (identity.busFromUdev) bus += " by udev ID_BUS";
      return "none (" + bus + ", " + where + ")";
    }
  }
  // Shows the text as it was found and also as it was kept, so that a difference between the two
  // can be seen.
  return from + " " + Quoted(part.text) + " (" + TerminalBytes(part.from) + "), kept as " + Quoted(part.kept);
}

std::string SpaceLine(const platform::SpaceExplanation &space) {
  // Not asked and asked but failed are told apart; figures is read only after both tests.
  if (!space.asked) return "not read";
  if (!space.figures) return "statvfs of " + TerminalBytes(space.folder) + " failed";
  return "statvfs of " + TerminalBytes(space.folder) + ": " + std::to_string(space.figures->total) + " bytes, " +
         std::to_string(space.figures->availableToCaller) + " free for the user";
}

// With 2 files without a serial and 1 on another volume, the counts become " (files passed over: 2
// on the card's volume, which gave no serial; 1 on another volume)". They follow a found file as
// well as a failed search.
std::string SearchLine(const platform::SerialSearchExplanation &search) {
  std::vector<std::string> passed;
  if (search.withoutSerial > 0) {
    passed.push_back(std::to_string(search.withoutSerial) + " on the card's volume, which gave no serial");
  }
  if (search.otherVolume > 0) passed.push_back(std::to_string(search.otherVolume) + " on another volume");
  std::string counts;
  // An empty counts marks the first part, which gets the opening words; later parts get "; ". The
  // closing bracket is added only if something was opened.
  for (const std::string &part : passed) counts += (counts.empty() ? " (files passed over: " : "; ") + part;
  if (!counts.empty()) counts += ")";
  if (!search.file.empty()) return "found " + TerminalBytes(search.file) + " on the card's own volume" + counts;
  if (passed.empty()) return "found no file on the card";
  return "no file gave a serial" + counts;
}

template <typename Cards>
const typename Cards::mapped_type &Recorded(const Cards &cards, const std::string &name) {
  // Shared by the lookups that find nothing, one for each map type. Being static, it stays valid
  // behind the reference returned, which a local value would not.
  static const typename Cards::mapped_type kNothing;
  auto found = cards.find(name);
  return found != cards.end() ? found->second : kNothing;
}

CardExplanation CardOf(const Explanation &explanation, const CardFacts &card) {
  // The records are keyed by the name's bytes, so the wide name of the reading is turned back
  // first. A name that matches no key gets the empty record rather than an error.
  std::string name = WideToBytes(card.card);
  return CardExplanation{Recorded(explanation.core.cards, name), Recorded(explanation.source.cards, name)};
}

const char *OriginKey(IdentityOrigin origin) {
  switch (origin) {
    case IdentityOrigin::kSysfsMmc:
      return "sysfs_mmc";
    case IdentityOrigin::kSysfsUsb:
      return "sysfs_usb";
    case IdentityOrigin::kUdev:
      return "udev";
    case IdentityOrigin::kNone:
      break;
  }
  return "none";
}

std::string JsonOptional(const std::optional<std::string> &text) {
  return text ? Json(*text) : "null";
}

std::string JsonPart(const IdentityPart &part) {
  // Without an origin the path and texts are left out, so a reader of the JSON must look at "from"
  // before the other keys.
  if (part.origin == IdentityOrigin::kNone) return "{\"from\": \"none\"}";
  return std::string("{\"from\": \"") + OriginKey(part.origin) + "\", \"path\": " + Json(part.from) +
         ", \"text\": " + Json(part.text) + ", \"kept\": " + Json(part.kept) + "}";
}

// Fields that apply to some rules only are left out when empty, not written as null. Source and
// target appear twice, once as readable text and once through JsonExactBytes. The index counts
// from 0 and is written from 1, as in the text form and in "hidden_by".
std::string JsonMount(const MountExplanation &mount, std::size_t index) {
  std::string out = "{\"mount\": " + std::to_string(index + 1) + ", \"source\": " + Json(mount.source) +
                    ", \"source_bytes\": " + JsonExactBytes(mount.source) + ", \"target\": " + Json(mount.target) +
                    ", \"target_bytes\": " + JsonExactBytes(mount.target) + ", \"fstype\": " + Json(mount.fsType) +
                    ", \"device\": \"" + DeviceNumbers(mount) + "\"";
  out += std::string(", \"card\": ") + (platform::linux_source::ListsCard(mount.rule) ? "true" : "false");
  out += std::string(", \"rule\": \"") + RuleKey(mount.rule) + "\"";
  if (!mount.card.empty()) out += ", \"name\": " + Json(mount.card);
  if (!mount.folder.empty()) out += ", \"folder\": " + Json(mount.folder);
  // Written by rule and not by value, since false is an answer here too: the mount carries the
  // system's folder itself, not one below it.
  if (mount.rule == MountRule::kRunningSystem) out += std::string(", \"below\": ") + (mount.below ? "true" : "false");
  if (!mount.disk.empty()) out += ", \"disk\": " + Json(mount.disk);
  if (!mount.bus.empty()) out += ", \"bus\": " + Json(mount.bus) + ", \"bus_from\": " + Json(mount.busFrom);
  if (mount.rule == MountRule::kOverMounted) out += ", \"hidden_by\": " + std::to_string(mount.hiddenBy + 1);
  return out + "}";
}

std::string JsonCard(const CardFacts &facts, const CardExplanation card) {
  std::string out = "{\"card\": " + JsonString(facts.card);
  const platform::SpaceExplanation &space = card.core.space;
  out += ", \"space\": ";
  // Null means that the space was not asked for. An object with "failed" means that statvfs was
  // called for that folder and gave no figures.
  if (!space.asked) {
    out += "null";
  } else {
    out += "{\"statvfs\": " + Json(space.folder);
    if (space.figures) {
      out += ", \"total\": " + std::to_string(space.figures->total) +
             ", \"available\": " + std::to_string(space.figures->availableToCaller);
    } else {
      out += ", \"failed\": true";
    }
    out += "}";
  }
  const platform::SerialSearchExplanation &search = card.core.search;
  out += ", \"serial_search\": {\"file\": " + (search.file.empty() ? std::string("null") : Json(search.file)) +
         ", \"other_volume\": " + std::to_string(search.otherVolume) +
         ", \"without_serial\": " + std::to_string(search.withoutSerial) + "}";
  const SerialExplanation &serial = card.source.serial;
  out += ", \"serial\": ";
  if (!serial.asked) {
    out += "null";
  } else {
    // Each step's findings are written below whichever one gave the serial, so "from" is what
    // tells which of them counted.
    SerialFrom from = SerialOrigin(serial);
    out += std::string("{\"from\": \"") +
           (from == SerialFrom::kUdev     ? "udev"
            : from == SerialFrom::kDriver ? "driver"
            : from == SerialFrom::kBlkid  ? "blkid"
                                          : "none") +
           "\"";
    out += ", \"udev_record\": " + (serial.udevRecord.empty() ? std::string("null") : Json(serial.udevRecord));
    out += ", \"udev_uuid\": " + JsonOptional(serial.udevUuid);
    out += std::string(", \"udev_folding\": \"") + FormKey(serial.udevForm) + "\"";
    out += ", \"driver_folder\": " + (serial.driverFolder.empty() ? std::string("null") : Json(serial.driverFolder));
    out += ", \"driver_uuid\": " + JsonOptional(serial.driverUuid);
    out += std::string(", \"driver_folding\": \"") + FormKey(serial.driverForm) + "\"";
    out += ", \"probed\": " + (serial.probed.empty() ? std::string("null") : Json(serial.probed));
    out += ", \"probed_uuid\": " + JsonOptional(serial.probedUuid);
    out += std::string(", \"probed_folding\": \"") + FormKey(serial.probedForm) + "\"";
    out += ", \"value\": " + (serial.serial ? "\"" + SerialText(*serial.serial) + "\"" : std::string("null")) + "}";
  }
  const platform::linux_source::IdentityExplanation &identity = card.source.identity;
  out += ", \"identity\": ";
  if (!identity.asked) {
    out += "null";
  } else {
    // Unlike the udev record or the probed device above, an empty bus or disk is passed on as an
    // empty string, not as null.
    out += "{\"bus\": " + Json(identity.bus) + ", \"bus_from_udev\": " + (identity.busFromUdev ? "true" : "false") +
           ", \"disk\": " + Json(identity.disk) + ", \"manufacturer\": " + JsonPart(identity.manufacturer) +
           ", \"card_id\": " + JsonPart(identity.serial) + "}";
  }
  return out + "}";
}

}  // namespace

std::string SerialText(DWORD serial) {
  // FormatVolumeSerial writes into this buffer, which must hold kDisplayTextSize characters. It
  // starts zeroed, so it is terminated text from the outset.
  WCHAR text[kDisplayTextSize] = {};
  FormatVolumeSerial(serial, text);
  return WideToBytes(text);
}

void WriteTextExplanation(const Explanation &explanation, const DialogReading &reading, const Writer &write) {
  Chunks out(write);
  // Each mount is formatted and passed on by itself, so memory does not grow with the number of
  // mounts.
  explanation.source.mounts.ForEach([&](std::size_t i, const MountExplanation &mount) {
    out.Add("mount " + std::to_string(i + 1) + ": " + TerminalBytes(mount.source) + " on " +
            TerminalBytes(mount.target) + " (" + TerminalBytes(mount.fsType) + ", " + DeviceNumbers(mount) +
            "): " + Verdict(mount) + "\n");
  });
  // The card lines are built as one string. They come from the cards kept in the reading, so a
  // reading made with KeepCards::kNo adds none.
  out.Add(CardLines(explanation, reading));
}

namespace {

std::string CardLines(const Explanation &explanation, const DialogReading &reading) {
  std::string out;
  for (const CardFacts &facts : reading.cards) {
    CardExplanation card = CardOf(explanation, facts);
    const platform::linux_source::IdentityExplanation &identity = card.source.identity;
    // Each of the five lines repeats the card's name, so a line picked out of the output still
    // tells which card it is about.
    std::string name = "card " + TerminalText(facts.card) + ": ";
    out += name + "memory and free space: " + SpaceLine(card.core.space) + "\n";
    out += name + "serial search: " + SearchLine(card.core.search) + "\n";
    out += name + "serial number: " + SerialLine(card.source.serial) + "\n";
    out += name + "manufacturer: " + IdentityLine(identity.manufacturer, "ID_VENDOR", "manfid", identity) + "\n";
    out += name + "card identifier: " + IdentityLine(identity.serial, "ID_SERIAL_SHORT", "serial", identity) + "\n";
  }
  return out;
}

}  // namespace

void WriteJsonExplanation(const Explanation &explanation, const DialogReading &reading, const Writer &write) {
  Chunks chunks(write);
  // Starts with a comma because it continues a JSON object that the caller has opened and that
  // already has a member.
  chunks.Add(",\n\"explain\": {\"mounts\": [\n");
  const std::size_t mounts = explanation.source.mounts.size();
  explanation.source.mounts.ForEach([&](std::size_t i, const MountExplanation &mount) {
    // JSON allows no comma after the last element, hence the size taken beforehand: of 3 mounts,
    // indexes 0 and 1 get a comma and index 2 does not. This relies on ForEach counting from 0 in
    // order.
    chunks.Add("  " + JsonMount(mount, i) + (i + 1 < mounts ? ",\n" : "\n"));
  });
  std::string out = "],\n\"cards\": [\n";
  for (std::size_t i = 0; i < reading.cards.size(); ++i) {
    out += "  " + JsonCard(reading.cards[i], CardOf(explanation, reading.cards[i])) +
           (i + 1 < reading.cards.size() ? ",\n" : "\n");
  }
  // Closes the cards array and the "explain" object; the object around them is left for the caller
  // to close.
  out += "]}";
  chunks.Add(out);
}

}  // namespace report
