/*
 * Answers questions about block devices from sysfs, the udev database and libblkid, reading on the
 * first question and keeping the answer under the device's major and minor numbers. Placement
 * underlies the disk numbers, identity files and record; the serial draws on udev first, then on
 * ProbedNames. Answers live in two groups, one dropped by Clear and the other by ForgetMounted,
 * and a returned reference holds only until its group is dropped. Questions asked with an
 * explanation bypass the kept record, serial and probed names and leave them unchanged. Even a
 * lookup moves the last-asked pointers and there is no lock, so calls must not overlap.
 */
#include "platform/linux/device_cache.h"

#include "platform/base/small_file.h"
#include "platform/linux/blkid_probe.h"
#include "platform/linux/mounted_names.h"
#include "platform/linux/storage_id_record.h"
#include "platform/linux/volume_serial.h"

namespace platform::linux_source {

namespace {

// Where IdentityOf took the manufacturer and the serial from: the sysfs file, or the
// udev entry (the partition's, else the disk's) that holds the property.
void ExplainIdentity(const std::string &root, unsigned major, unsigned minor, const UdevProperties &partition,
                     const SysfsDevice &device, const std::optional<std::pair<unsigned, unsigned>> &disk,
                     const IdentityTexts &texts, const IdentitySources &sources,
                     const std::optional<CardIdentity> &identity, IdentityExplanation &why) {
  why.bus = BusName(device.bus);
  if (device.bus == Bus::kNone) {
    // Only a device whose bus sysfs does not tell falls back on udev's word for it.
    why.bus = PropertyOf(texts.udev, "ID_BUS").value_or("");
    why.busFromUdev = !why.bus.empty();
  }
  why.disk = device.diskPath;
  auto udevPart = [&](std::string_view key, IdentityPart &part) {
    part.text = PropertyOf(texts.udev, key).value_or("");
    // texts.udev is already merged, with the partition's values over the disk's, so the key's
    // presence in the partition's own entry tells which of the two records supplied it.
    part.from = PropertyOf(partition, key) || !disk ? UdevRecordPath(root, major, minor)
                                                    : UdevRecordPath(root, disk->first, disk->second);
  };
  auto fill = [&](IdentityOrigin origin, IdentityPart &part, const char *file, const std::string &sysfsText,
                  std::string_view udevKey, const std::string &kept) {
    part.origin = origin;
    // With no origin the part keeps its empty text, path and kept value.
    if (origin == IdentityOrigin::kNone) return;
    part.kept = kept;
    if (origin == IdentityOrigin::kUdev) {
      udevPart(udevKey, part);
    } else {
      part.from = IdentityFolder(device) + "/" + file;
      part.text = std::string(Trimmed(sysfsText));
    }
  };
  // Both arms yield a temporary, whose life the reference extends to the end of the function.
  const CardIdentity &kept = identity ? *identity : CardIdentity{};
  // The flag picks between mmc and USB files for both parts; where an origin is udev, fill ignores
  // the file and text chosen by it.
  bool mmc = sources.manufacturer == IdentityOrigin::kSysfsMmc || sources.serial == IdentityOrigin::kSysfsMmc;
  fill(sources.manufacturer, why.manufacturer, mmc ? "manfid" : "manufacturer",
       mmc ? texts.mmcManfid : texts.usbManufacturer, "ID_VENDOR", kept.manufacturer);
  fill(sources.serial, why.serial, "serial", mmc ? texts.mmcSerial : texts.usbSerial, "ID_SERIAL_SHORT", kept.serial);
}

}  // namespace

void DeviceCache::Clear() {
  known_.clear();
  // Points into known_, so it must go with the map; blockFolder_ likewise goes with the resolver
  // that opened it.
  lastKnown_ = nullptr;
  blockFolder_.reset();
  resolver_.reset();
}

// Leaves known_ alone: records and serials worked out from the old placements stay until Clear, so
// reading everything anew takes both calls.
void DeviceCache::ForgetMounted() {
  placements_.clear();
  lastPlacement_ = nullptr;
  disks_.clear();
  probed_.clear();
}

RootResolver &DeviceCache::Resolver() {
  if (!resolver_) resolver_.emplace(root_);
  return *resolver_;
}

const std::optional<SysfsDevice> &DeviceCache::Placement(unsigned major, unsigned minor) {
  const Numbers numbers{major, minor};
  if (lastPlacement_ != nullptr && lastPlacementNumbers_ == numbers) return *lastPlacement_;
  // An entry is made even for a device that sysfs does not know, so its absence is remembered and
  // not looked up again.
  auto [known, added] = placements_.try_emplace(numbers);
  if (added) {
    // Every device's link lies in the one folder of block devices, opened once for them.
    if (!blockFolder_) blockFolder_ = Resolver().OpenFolder("/sys/dev/block");
    known->second = ReadSysfsDevice(Resolver(), major, minor, blockFolder_->get());
  }
  lastPlacement_ = &known->second;
  lastPlacementNumbers_ = numbers;
  return known->second;
}

const std::optional<std::pair<unsigned, unsigned>> &DeviceCache::DiskNumbers(unsigned major, unsigned minor) {
  auto [known, added] = disks_.try_emplace(Numbers{major, minor});
  if (added) {
    const std::optional<SysfsDevice> &device = Placement(major, minor);
    // Without a placement the entry stays empty, and that too is kept.
    if (device) known->second = ReadDiskNumbers(Resolver(), *device);
  }
  return known->second;
}

const IdentityFiles &DeviceCache::Identity(unsigned major, unsigned minor) {
  Known &known = Of(major, minor);
  if (!known.identity) {
    const std::optional<SysfsDevice> &device = Placement(major, minor);
    known.identity = device ? ReadIdentityFiles(Resolver(), *device) : IdentityFiles{};
  }
  return *known.identity;
}

const UdevProperties &DeviceCache::Udev(unsigned major, unsigned minor) {
  Known &known = Of(major, minor);
  if (!known.udev) known.udev = ParseUdevProperties(ReadUdevRecord(Resolver(), major, minor).value_or(""));
  return *known.udev;
}

std::shared_ptr<const std::vector<BYTE>> DeviceCache::Record(unsigned major, unsigned minor, IdentityExplanation *why) {
  auto shared = [](std::optional<std::vector<BYTE>> &&record) {
    return record ? std::make_shared<const std::vector<BYTE>>(std::move(*record)) : nullptr;
  };
  // The fresh record goes to the caller alone; the cached one, if there is one, is not replaced.
  if (why != nullptr) return shared(ReadRecord(major, minor, why));
  return CachedRecord(major, minor);
}

const std::shared_ptr<const std::vector<BYTE>> &DeviceCache::CachedRecord(unsigned major, unsigned minor) {
  Known &known = Of(major, minor);
  // Two levels of nothing: an empty optional means not asked yet, a null pointer inside it means
  // asked and found to have no record.
  if (!known.record) {
    // Reading the record asks of other devices' entries (the disk's), whose map nodes are
    // made beside this one's, which stays where it is.
    std::optional<std::vector<BYTE>> record = ReadRecord(major, minor, nullptr);
    known.record = record ? std::make_shared<const std::vector<BYTE>>(std::move(*record)) : nullptr;
  }
  return *known.record;
}

std::optional<DWORD> DeviceCache::VolumeSerial(const MountRecord &mount, SerialExplanation *why, int root) {
  // A mount without a block device has no device whose answers it could share.
  if (why != nullptr || mount.major == 0) return ReadSerial(mount, why, root);
  Known &known = Of(mount.major, mount.minor);
  // root counts only at the first question: a later call with another folder gets the kept answer,
  // even when that is no serial.
  if (!known.serial) known.serial = ReadSerial(mount, nullptr, root);
  return *known.serial;
}

const std::optional<DWORD> *DeviceCache::KnownSerial(const MountRecord &mount) {
  if (mount.major == 0) return nullptr;
  const Known &known = Of(mount.major, mount.minor);
  // Points at the inner optional, so a caller can tell "not asked" (null) from "asked, but no
  // serial" (a pointer to an empty value). Clear ends the pointer's life.
  return known.serial ? &*known.serial : nullptr;
}

const FileSystemNames &DeviceCache::ProbedNames(const MountRecord &mount, int root) {
  auto [known, added] = probed_.try_emplace(Numbers{mount.major, mount.minor});
  if (added) {
    std::optional<FileSystemNames> mounted = AskMountedNames(root, mount.fsType);
    // Any answer from the driver is final, even one without a UUID or label; libblkid is asked
    // only when the driver gives none.
    known->second = mounted ? std::move(*mounted) : ProbeFileSystemNames(Resolver(), mount.source, mount.fsType);
  }
  return known->second;
}

std::optional<DWORD> DeviceCache::ReadSerial(const MountRecord &mount, SerialExplanation *why, int root) {
  SerialExplanation ignored;
  // Lets the steps below be written unconditionally; without why they land in a local that is
  // thrown away.
  SerialExplanation &step = why != nullptr ? *why : ignored;
  if (mount.major != 0) {
    if (why != nullptr) step.udevRecord = UdevRecordPath(root_, mount.major, mount.minor);
    if (std::optional<std::string> uuid = PropertyOf(Udev(mount.major, mount.minor), "ID_FS_UUID")) {
      step.udevUuid = uuid;
      // A UUID that does not fold into a serial does not end the search: the driver and libblkid
      // are still tried.
      if (std::optional<DWORD> serial = FoldVolumeSerial(*uuid, &step.udevForm)) return serial;
    }
  }
  // The mounted file system's driver first: it answers where the device cannot be read
  // by this process. The device's names serve its label as well; a reading explained, or
  // a mount with no device to share them with, asks afresh.
  const bool devicePath = !mount.source.empty() && mount.source.front() == '/';
  if (why == nullptr && mount.major != 0) {
    // With neither a folder nor a device path there is nothing to ask. Leaving here keeps an empty
    // entry out of probed_, which a later call with a folder would otherwise be given.
    if (root < 0 && !devicePath) return std::nullopt;
    const std::optional<std::string> &uuid = ProbedNames(mount, root).uuid;
    return uuid ? FoldVolumeSerial(*uuid) : std::nullopt;
  }
  if (std::optional<FileSystemNames> mounted = AskMountedNames(root, mount.fsType)) {
    step.driverFolder = UnderRoot(root_, mount.target);
    step.driverUuid = mounted->uuid;
    // Ends the search even without a UUID, as ProbedNames does, so that the explained reading
    // follows the same path as the cached one.
    return mounted->uuid ? FoldVolumeSerial(*mounted->uuid, &step.driverForm) : std::nullopt;
  }
  if (devicePath) {
    step.probed = UnderRoot(root_, mount.source);
    if (std::optional<std::string> uuid = ProbeFileSystemNames(Resolver(), mount.source, mount.fsType).uuid) {
      step.probedUuid = uuid;
      return FoldVolumeSerial(*uuid, &step.probedForm);
    }
  }
  return std::nullopt;
}

std::optional<std::vector<BYTE>> DeviceCache::ReadRecord(unsigned major, unsigned minor, IdentityExplanation *why) {
  // This reference stays good through the calls below, which may add map nodes but remove none.
  const std::optional<SysfsDevice> &device = Placement(major, minor);
  if (!device) return std::nullopt;
  IdentityTexts texts;
  texts.mmc = device->bus == Bus::kMmc;
  texts.usb = device->bus == Bus::kUsb;
  // An explained reading reads the files afresh, as it reads the rest.
  static_cast<IdentityFiles &>(texts) =
      why != nullptr ? ReadIdentityFiles(Resolver(), *device) : Identity(major, minor);
  // The partition's entry first, the disk's for what it lacks; an mmc card's identity is
  // its own sysfs files alone, which need neither.
  if (!texts.mmc) {
    // The disk's properties are copied in first and the partition's laid over them: with a vendor
    // only on the disk and a serial on both, the result has the disk's vendor and the partition's
    // serial.
    if (const std::optional<Numbers> &disk = DiskNumbers(major, minor)) texts.udev = Udev(disk->first, disk->second);
    for (const auto &[key, value] : Udev(major, minor)) texts.udev.insert_or_assign(key, value);
  }
  IdentitySources sources;
  std::optional<CardIdentity> identity = IdentityOf(texts, &sources);
  // Done before the missing identity is returned, so why is filled in for a device without a
  // record as well.
  if (why != nullptr) {
    ExplainIdentity(root_, major, minor, Udev(major, minor), *device, DiskNumbers(major, minor), texts, sources,
                    identity, *why);
  }
  if (!identity) return std::nullopt;
  return BuildStorageIdRecord(*identity);
}

}  // namespace platform::linux_source
