// The Linux card source: the cards of the mount table, their volume serials from the
// udev database or libblkid, and their identification from sysfs and udev.
#include "platform/linux/linux_card_source.h"

#include <map>
#include <mutex>
#include <utility>

#include "platform/base/small_file.h"
#include "platform/linux/blkid_probe.h"
#include "platform/linux/card_rules.h"
#include "platform/linux/mount_table.h"
#include "platform/linux/storage_record.h"
#include "platform/linux/sysfs_device.h"
#include "platform/linux/system_root.h"
#include "platform/linux/udev_database.h"
#include "platform/linux/volume_serial.h"
#include "platform/storage/card_explanation.h"

namespace platform {

namespace {

using namespace linux_source;

struct FoundCard {
  CardEntry entry;
  MountRecord mount;
};

// The identification record that a request too small for it measured.
struct MeasuredRecord {
  CardEntry card;
  std::vector<BYTE> record;
};

class LinuxCardSource : public CardSource {
 public:
  explicit LinuxCardSource(std::string root) : root_(std::move(root)) {}

  std::vector<CardEntry> Cards() override {
    std::lock_guard lock(mutex_);
    measured_.reset();
    Read();
    std::vector<CardEntry> entries;
    for (const FoundCard &card : cards_) entries.push_back(card.entry);
    return entries;
  }

  std::optional<std::uint64_t> MountGeneration() const override {
    std::lock_guard lock(mutex_);
    return generation_;
  }

  std::optional<DWORD> VolumeSerial(const CardEntry &card) override {
    std::lock_guard lock(mutex_);
    SerialExplanation why;
    std::optional<DWORD> serial = SerialOf(card, Explaining() ? &why : nullptr);
    Explain([&](Explanation &record) {
      why.asked = true;
      why.serial = serial;
      record.cards[card.name].serial = std::move(why);
    });
    return serial;
  }

  DriverAnswer DeviceRequest(const CardEntry &card, DWORD code, std::span<BYTE> out) override {
    if (code != IOCTL_DISK_GET_STORAGEID) return DriverAnswer{FALSE, ERROR_NOT_SUPPORTED, 0};
    std::optional<std::vector<BYTE>> record;
    {
      std::lock_guard lock(mutex_);
      // The storage identification comes in two steps: a request too small for the record
      // learns its size, and the next one, with room for it, gets the record. That next
      // request is answered with the record measured, so size and record always agree
      // and the device is read once for both; any other request reads it afresh.
      std::optional<MeasuredRecord> measured = std::exchange(measured_, std::nullopt);
      if (measured && SameCard(measured->card, card) && out.size() >= measured->record.size()) {
        record = std::move(measured->record);
      } else {
        std::optional<MountRecord> mount = MountOf(card);
        IdentityExplanation why;
        if (mount && mount->major != 0) record = RecordOf(*mount, Explaining() ? &why : nullptr);
        Explain([&](Explanation &explained) {
          why.asked = true;
          explained.cards[card.name].identity = std::move(why);
        });
        if (record && out.size() < record->size()) measured_ = MeasuredRecord{card, *record};
      }
    }
    if (!record) return DriverAnswer{FALSE, ERROR_NOT_SUPPORTED, 0};
    return AnswerStorageIdRequest(*record, out);
  }

 private:
  // The cards of the mount table. The sysfs and udev facts that make a mount a card
  // belong to its device, and a device is replaced only by unplugging it, which takes
  // its mounts away: a mount table whose text is the same as at the last read (every
  // mount has an id of its own) has the same cards, and they are not looked up again.
  void Read() {
    std::optional<std::string> text = ReadMountInfoText(UnderRoot(root_, "/proc/self/mountinfo"));
    if (read_ && text == mountText_) return;
    read_ = true;
    ++generation_;
    mountText_ = std::move(text);
    std::vector<MountRecord> mounts = ParseMountInfo(mountText_.value_or(std::string()));
    // A later mount on the same folder hides the earlier one.
    std::map<std::string, std::size_t> lastOnTarget;
    for (std::size_t i = 0; i < mounts.size(); ++i) lastOnTarget[mounts[i].target] = i;
    std::vector<FoundCard> found;
    // Why each mount is a card or not, while a reader asks (foundAt: the mount of each card).
    const bool explaining = Explaining();
    std::vector<MountExplanation> explained;
    std::vector<std::size_t> foundAt;
    // One resolver serves the devices of these mounts, and their identification after.
    resolver_.emplace(root_);
    for (std::size_t i = 0; i < mounts.size(); ++i) {
      const MountRecord &mount = mounts[i];
      if (lastOnTarget[mount.target] != i) {
        if (explaining) explained.push_back(ExplainHidden(mount, lastOnTarget[mount.target]));
        continue;
      }
      MountFacts facts{mount.target, mount.pseudo || mount.network};
      facts.network = mount.network;
      std::optional<SysfsDevice> device;
      if (mount.major != 0) {
        device = ReadSysfsDevice(*resolver_, mount.major, mount.minor, SysfsFacts::kPlacement);
        if (device) {
          facts.blockDevice = true;
          facts.removable = device->removable;
          facts.onCardBus = device->bus != Bus::None || IsCardBus(mount);
        }
      }
      if (explaining) explained.push_back(ExplainPlacement(mount, facts, device));
      if (!IsCard(facts)) continue;
      CardEntry entry{BaseCardName(mount.target, mount.source), UnderRoot(root_, mount.target),
                      CarriesRunningSystem(mount.target)};
      found.push_back(FoundCard{std::move(entry), mount});
      if (explaining) foundAt.push_back(explained.size() - 1);
    }
    std::vector<std::string> bases;
    for (const FoundCard &card : found) bases.push_back(card.entry.name);
    std::vector<std::string> names = UniqueCardNames(bases);
    for (std::size_t i = 0; i < found.size(); ++i) found[i].entry.name = names[i];
    if (explaining) {
      for (std::size_t i = 0; i < foundAt.size(); ++i) explained[foundAt[i]].card = names[i];
      Explain([&](Explanation &record) { record.mounts = std::move(explained); });
    }
    cards_ = std::move(found);
  }

  // A mount hidden by a later one on its folder: the rules that would exclude it anyway
  // come first.
  static MountExplanation ExplainHidden(const MountRecord &mount, std::size_t later) {
    MountExplanation why = Described(mount);
    why.rule = MountRule::kOverMounted;
    why.hiddenBy = later;
    if (mount.pseudo || mount.network) {
      why.rule = mount.network ? MountRule::kNetworkFileSystem : MountRule::kPseudoFileSystem;
    } else if (std::optional<SystemFolder> system = RunningSystemFolder(mount.target)) {
      why.rule = MountRule::kRunningSystem;
      why.folder = system->folder;
      why.below = system->below;
    }
    return why;
  }

  // The rule that decided, as IsCard and CarriesRunningSystem decide it: a mount of the
  // running system is reported with the system attribute, and the card list leaves such
  // a card out, whatever else it is.
  MountExplanation ExplainPlacement(const MountRecord &mount, const MountFacts &facts,
                                    const std::optional<SysfsDevice> &device) const {
    MountExplanation why = Described(mount);
    why.rule = CardRuleOf(facts);
    if (device) why.disk = device->diskPath;
    std::optional<SystemFolder> system = RunningSystemFolder(mount.target);
    if (system && why.rule != MountRule::kPseudoFileSystem && why.rule != MountRule::kNetworkFileSystem) {
      why.rule = MountRule::kRunningSystem;
      why.folder = system->folder;
      why.below = system->below;
    } else if (why.rule == MountRule::kBelowMediaFolder) {
      why.folder = *MediaFolderOf(mount.target);
    } else if (why.rule == MountRule::kCardBus && device) {
      if (device->bus != Bus::None) {
        why.bus = BusName(device->bus);
        why.busFrom = device->diskPath;
      } else {
        why.bus = UdevBusOf(mount).value_or("");
        why.busFrom = UdevRecordPath(root_, mount.major, mount.minor);
      }
    }
    return why;
  }

  static MountExplanation Described(const MountRecord &mount) {
    MountExplanation why;
    why.source = mount.source;
    why.target = mount.target;
    why.fsType = mount.fsType;
    why.major = mount.major;
    why.minor = mount.minor;
    return why;
  }

  static std::string BusName(Bus bus) {
    switch (bus) {
      case Bus::Mmc:
        return "mmc";
      case Bus::Usb:
        return "usb";
      case Bus::Memstick:
        return "memstick";
      case Bus::None:
        break;
    }
    return "";
  }

  bool IsCardBus(const MountRecord &mount) const { return UdevBusOf(mount).has_value(); }

  // The card bus that the udev database names for a mount's device, if any.
  std::optional<std::string> UdevBusOf(const MountRecord &mount) const {
    UdevProperties udev = ParseUdevProperties(ReadUdevRecord(root_, mount.major, mount.minor).value_or(""));
    std::optional<std::string> bus = PropertyOf(udev, "ID_BUS");
    if (bus == "usb" || bus == "mmc" || bus == "memstick") return bus;
    return std::nullopt;
  }

  // The serial of a card's volume: its udev entry's file system UUID, else what libblkid
  // finds on its device; why, when given, learns each step.
  std::optional<DWORD> SerialOf(const CardEntry &card, SerialExplanation *why) {
    SerialExplanation ignored;
    SerialExplanation &step = why != nullptr ? *why : ignored;
    std::optional<MountRecord> mount = MountOf(card);
    if (!mount) return std::nullopt;
    if (mount->major != 0) {
      if (why != nullptr) step.udevRecord = UdevRecordPath(root_, mount->major, mount->minor);
      UdevProperties udev = ParseUdevProperties(ReadUdevRecord(root_, mount->major, mount->minor).value_or(""));
      if (std::optional<std::string> uuid = PropertyOf(udev, "ID_FS_UUID")) {
        step.udevUuid = uuid;
        if (std::optional<DWORD> serial = FoldVolumeSerial(*uuid, &step.udevForm)) return serial;
      }
    }
    if (!mount->source.empty() && mount->source.front() == '/') {
      step.probed = UnderRoot(root_, mount->source);
      if (std::optional<std::string> uuid = ProbeFileSystemUuid(UnderRoot(root_, mount->source))) {
        step.probedUuid = uuid;
        return FoldVolumeSerial(*uuid, &step.probedForm);
      }
    }
    return std::nullopt;
  }

  // Where IdentityOf took the manufacturer and the serial from: the sysfs file, or the
  // udev entry (the partition's, else the disk's) that holds the property.
  void ExplainIdentity(const MountRecord &mount, const SysfsDevice &device, const IdentityTexts &texts,
                       const IdentitySources &sources, const std::optional<CardIdentity> &identity,
                       IdentityExplanation &why) const {
    why.bus = BusName(device.bus);
    if (device.bus == Bus::None) {
      why.bus = PropertyOf(texts.udev, "ID_BUS").value_or("");
      why.busFromUdev = !why.bus.empty();
    }
    why.disk = device.diskPath;
    UdevProperties partition = ParseUdevProperties(ReadUdevRecord(root_, mount.major, mount.minor).value_or(""));
    auto udevPart = [&](std::string_view key, IdentityPart &part) {
      part.text = PropertyOf(texts.udev, key).value_or("");
      part.from = PropertyOf(partition, key) || !device.diskNumbers
                      ? UdevRecordPath(root_, mount.major, mount.minor)
                      : UdevRecordPath(root_, device.diskNumbers->first, device.diskNumbers->second);
    };
    auto fill = [&](IdentityOrigin origin, IdentityPart &part, const char *file, const std::string &sysfsText,
                    std::string_view udevKey, const std::string &kept) {
      part.origin = origin;
      if (origin == IdentityOrigin::kNone) return;
      part.kept = kept;
      if (origin == IdentityOrigin::kUdev) {
        udevPart(udevKey, part);
      } else {
        part.from = device.identityFolder + "/" + file;
        part.text = std::string(Trimmed(sysfsText));
      }
    };
    const CardIdentity &kept = identity ? *identity : CardIdentity{};
    bool mmc = sources.manufacturer == IdentityOrigin::kSysfsMmc || sources.serial == IdentityOrigin::kSysfsMmc;
    fill(sources.manufacturer, why.manufacturer, mmc ? "manfid" : "manufacturer",
         mmc ? texts.mmcManfid : texts.usbManufacturer, "ID_VENDOR", kept.manufacturer);
    fill(sources.serial, why.serial, "serial", mmc ? texts.mmcSerial : texts.usbSerial, "ID_SERIAL_SHORT", kept.serial);
  }

  static bool SameCard(const CardEntry &one, const CardEntry &other) {
    return one.name == other.name && one.mountPoint == other.mountPoint;
  }

  // The mount of a card as last read; the mount table is read again when the card is not
  // in it.
  std::optional<MountRecord> MountOf(const CardEntry &card) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      for (const FoundCard &known : cards_) {
        if (SameCard(known.entry, card)) return known.mount;
      }
      if (attempt == 0) Read();
    }
    return std::nullopt;
  }

  std::optional<std::vector<BYTE>> RecordOf(const MountRecord &mount, IdentityExplanation *why) {
    if (!resolver_) resolver_.emplace(root_);
    std::optional<SysfsDevice> device = ReadSysfsDevice(*resolver_, mount.major, mount.minor, SysfsFacts::kIdentity);
    if (!device) return std::nullopt;
    IdentityTexts texts;
    texts.mmc = device->bus == Bus::Mmc;
    texts.usb = device->bus == Bus::Usb;
    texts.mmcManfid = device->mmcManfid;
    texts.mmcSerial = device->mmcSerial;
    texts.usbManufacturer = device->usbManufacturer;
    texts.usbSerial = device->usbSerial;
    // The partition's entry first, the disk's for what it lacks.
    std::string udevText;
    if (device->diskNumbers) {
      udevText = ReadUdevRecord(root_, device->diskNumbers->first, device->diskNumbers->second).value_or("");
    }
    udevText += "\n" + ReadUdevRecord(root_, mount.major, mount.minor).value_or("");
    texts.udev = ParseUdevProperties(udevText);
    IdentitySources sources;
    std::optional<CardIdentity> identity = IdentityOf(texts, &sources);
    if (why != nullptr) ExplainIdentity(mount, *device, texts, sources, identity, *why);
    if (!identity) return std::nullopt;
    return BuildStorageRecord(*identity);
  }

  std::string root_;
  mutable std::mutex mutex_;
  std::vector<FoundCard> cards_;
  bool read_ = false;                     // the mount table was read at least once
  std::uint64_t generation_ = 0;          // counts the readings that found a new text
  std::optional<std::string> mountText_;  // its text then; nothing when it was unreadable
  std::optional<MeasuredRecord> measured_;
  std::optional<RootResolver> resolver_;  // for the mounts of mountText_
};

}  // namespace

std::unique_ptr<CardSource> MakeLinuxCardSource(std::string sysroot) {
  return std::make_unique<LinuxCardSource>(std::move(sysroot));
}

}  // namespace platform
