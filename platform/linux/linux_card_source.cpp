// The Linux card source: the cards of the mount table, their volume serials from the
// udev database or libblkid, and their identification from sysfs and udev.
#include "platform/linux/linux_card_source.h"

#include <map>
#include <mutex>
#include <utility>

#include "platform/linux/blkid_probe.h"
#include "platform/linux/card_rules.h"
#include "platform/linux/mount_table.h"
#include "platform/linux/storage_record.h"
#include "platform/linux/sysfs_device.h"
#include "platform/linux/system_root.h"
#include "platform/linux/udev_database.h"
#include "platform/linux/volume_serial.h"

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
    std::optional<MountRecord> mount = MountOf(card);
    if (!mount) return std::nullopt;
    if (mount->major != 0) {
      UdevProperties udev = ParseUdevProperties(ReadUdevRecord(root_, mount->major, mount->minor).value_or(""));
      if (std::optional<std::string> uuid = PropertyOf(udev, "ID_FS_UUID")) {
        if (std::optional<DWORD> serial = FoldVolumeSerial(*uuid)) return serial;
      }
    }
    if (!mount->source.empty() && mount->source.front() == '/') {
      if (std::optional<std::string> uuid = ProbeFileSystemUuid(root_, mount->source)) {
        return FoldVolumeSerial(*uuid);
      }
    }
    return std::nullopt;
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
        if (mount && mount->major != 0) record = RecordOf(*mount);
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
    std::optional<std::string> text = ReadMountInfoText(root_);
    if (read_ && text == mountText_) return;
    read_ = true;
    ++generation_;
    mountText_ = std::move(text);
    std::vector<MountRecord> mounts = ParseMountInfo(mountText_.value_or(std::string()));
    // A later mount on the same folder hides the earlier one.
    std::map<std::string, std::size_t> lastOnTarget;
    for (std::size_t i = 0; i < mounts.size(); ++i) lastOnTarget[mounts[i].target] = i;
    std::vector<FoundCard> found;
    // One resolver serves the devices of these mounts, and their identification after.
    resolver_.emplace(root_);
    for (std::size_t i = 0; i < mounts.size(); ++i) {
      const MountRecord &mount = mounts[i];
      if (lastOnTarget[mount.target] != i) continue;
      MountFacts facts{mount.target, mount.pseudo || mount.network};
      if (mount.major != 0) {
        if (std::optional<SysfsDevice> device =
                ReadSysfsDevice(*resolver_, mount.major, mount.minor, SysfsFacts::kPlacement)) {
          facts.blockDevice = true;
          facts.removable = device->removable;
          facts.onCardBus = device->bus != Bus::None || IsCardBus(mount);
        }
      }
      if (!IsCard(facts)) continue;
      CardEntry entry{BaseCardName(mount.target, mount.source), MountPointOf(mount.target),
                      CarriesRunningSystem(mount.target)};
      found.push_back(FoundCard{std::move(entry), mount});
    }
    std::vector<std::string> bases;
    for (const FoundCard &card : found) bases.push_back(card.entry.name);
    std::vector<std::string> names = UniqueCardNames(bases);
    for (std::size_t i = 0; i < found.size(); ++i) found[i].entry.name = names[i];
    cards_ = std::move(found);
  }

  // The host path of a mount point, every link on it resolved inside the root, so that
  // the storage core, which opens it as it is, reaches the folder the system means. A
  // mount point that cannot be resolved has no folder: "" opens nothing.
  std::string MountPointOf(const std::string &target) { return resolver_->Resolve(target).value_or(std::string()); }

  bool IsCardBus(const MountRecord &mount) const {
    UdevProperties udev = ParseUdevProperties(ReadUdevRecord(root_, mount.major, mount.minor).value_or(""));
    std::optional<std::string> bus = PropertyOf(udev, "ID_BUS");
    return bus == "usb" || bus == "mmc" || bus == "memstick";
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

  std::optional<std::vector<BYTE>> RecordOf(const MountRecord &mount) {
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
    std::optional<CardIdentity> identity = IdentityOf(texts);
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
