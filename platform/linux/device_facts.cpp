/*
 * Keeps what sysfs, udev and libblkid tell about each block device, read at the first question and
 * held until Clear drops it all together. Record and VolumeSerial both draw on the kept udev
 * properties, while a mount without a device is probed on each call. References returned from here
 * must not be used after Clear.
 */
#include "platform/linux/device_facts.h"

#include "platform/linux/blkid_probe.h"
#include "platform/linux/storage_record.h"
#include "platform/linux/volume_serial.h"

namespace platform::linux_source {

void DeviceFacts::Clear() {
  known_.clear();
  resolver_.reset();
}

RootResolver &DeviceFacts::Resolver() {
  if (!resolver_) resolver_.emplace(root_);
  return *resolver_;
}

const std::optional<SysfsDevice> &DeviceFacts::Placement(unsigned major, unsigned minor) {
  Known &known = Of(major, minor);
  // Asks sysfs for the placement alone; ReadRecord makes its own reading for the identity files.
  if (!known.placement) known.placement = ReadSysfsDevice(Resolver(), major, minor, SysfsFacts::kPlacement);
  return *known.placement;
}

const UdevProperties &DeviceFacts::Udev(unsigned major, unsigned minor) {
  Known &known = Of(major, minor);
  if (!known.udev) known.udev = ParseUdevProperties(ReadUdevRecord(root_, major, minor).value_or(""));
  return *known.udev;
}

const std::optional<std::vector<BYTE>> &DeviceFacts::Record(unsigned major, unsigned minor) {
  if (!Of(major, minor).record) {
    std::optional<std::vector<BYTE>> record = ReadRecord(major, minor);
    // The entry is looked up again because ReadRecord may add one for the disk meanwhile; no
    // reference is held across that call.
    Of(major, minor).record = std::move(record);
  }
  return *Of(major, minor).record;
}

std::optional<DWORD> DeviceFacts::VolumeSerial(const MountRecord &mount) {
  auto probe = [&]() -> std::optional<DWORD> {
    if (mount.major != 0) {
      if (std::optional<std::string> uuid = PropertyOf(Udev(mount.major, mount.minor), "ID_FS_UUID")) {
        // A UUID that gives no serial falls through to probing the source device.
        if (std::optional<DWORD> serial = FoldVolumeSerial(*uuid)) return serial;
      }
    }
    // Only a source that is an absolute path can be probed; a bare name is passed over.
    if (!mount.source.empty() && mount.source.front() == '/') {
      if (std::optional<std::string> uuid = ProbeFileSystemUuid(UnderRoot(root_, mount.source))) {
        return FoldVolumeSerial(*uuid);
      }
    }
    return std::nullopt;
  };
  // A mount without a block device has no facts of a device to share.
  if (mount.major == 0) return probe();
  Known &known = Of(mount.major, mount.minor);
  // A failed probe is kept too, so the device is not probed again before Clear.
  if (!known.serial) known.serial = probe();
  return *known.serial;
}

std::optional<std::vector<BYTE>> DeviceFacts::ReadRecord(unsigned major, unsigned minor) {
  std::optional<SysfsDevice> device = ReadSysfsDevice(Resolver(), major, minor, SysfsFacts::kIdentity);
  if (!device) return std::nullopt;
  IdentityTexts texts;
  texts.mmc = device->bus == Bus::Mmc;
  texts.usb = device->bus == Bus::Usb;
  texts.mmcManfid = device->mmcManfid;
  texts.mmcSerial = device->mmcSerial;
  texts.usbManufacturer = device->usbManufacturer;
  texts.usbSerial = device->usbSerial;
  // The partition's entry first, the disk's for what it lacks.
  if (device->diskNumbers) texts.udev = Udev(device->diskNumbers->first, device->diskNumbers->second);
  // Overwrites the disk's value where both entries have the key; for a whole disk the two entries
  // are the same.
  for (const auto &[key, value] : Udev(major, minor)) texts.udev.insert_or_assign(key, value);
  std::optional<CardIdentity> identity = IdentityOf(texts);
  if (!identity) return std::nullopt;
  return BuildStorageRecord(*identity);
}

}  // namespace platform::linux_source
