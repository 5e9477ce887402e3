// What a card's mount, its device's sysfs folders, the udev database and libblkid tell
// about a card beyond the storage operations' questions: where it is, its file system's
// names, its bus, its decoded registers or the USB device it is read through.
#pragma once

#include <optional>
#include <string>

#include "platform/linux/device_cache.h"
#include "platform/linux/mount_table.h"
#include "platform/registers/card_registers.h"
#include "platform/storage/card_source.h"

namespace platform::linux_source {

using registers::CardRegisters;

struct UsbDescription {
  std::optional<unsigned> vendorId;
  std::optional<unsigned> productId;
  std::optional<std::string> vendor;   // the device's manufacturer text
  std::optional<std::string> product;  // its product text
  std::optional<std::string> serial;
  std::optional<bool> massStorage;  // the interface the disk sits behind is of the mass-storage class
  // A mass-storage device whose medium is removable: a reader with a card in it, through
  // which the card's own registers cannot be read.
  bool cardReader = false;
};

struct CardDescription {
  // Made member by member, as each member's own initializer makes it, with no zeroing of
  // the whole first where one is made in place (std::optional::emplace).
  CardDescription() {}
  // The description of a mount whose device gave the description ofDevice: the mount's
  // own parts (DescribeMountOnly) and a copy of every other part of ofDevice, each member
  // made once. A member added here is added to it too.
  CardDescription(const MountRecord &mount, const CardDescription &ofDevice)
      : mountPoint(mount.target),
        device(mount.source),
        fsType(mount.fsType),
        label(ofDevice.label),
        uuid(ofDevice.uuid),
        readOnly(mount.readOnly),
        bus(ofDevice.bus),
        removable(ofDevice.removable),
        registers(ofDevice.registers),
        usb(ofDevice.usb),
        space(ofDevice.space) {}

  std::string mountPoint;  // as the system names it
  std::string device;      // the mount's source, "/dev/mmcblk0p1"
  std::string fsType;
  std::optional<std::string> label;
  std::optional<std::string> uuid;  // the file system's UUID text as blkid gives it, whole
  bool readOnly = false;
  std::optional<std::string> bus;            // "mmc", "usb", "memstick"
  std::optional<bool> removable;             // nothing when sysfs does not know the disk
  std::optional<CardRegisters> registers;    // a card on the kernel's mmc bus
  std::optional<UsbDescription> usb;         // a device on a USB bus
  std::optional<platform::FreeSpace> space;  // of its file system; nothing when statvfs fails
};

// The description of a mount's card, from the device's facts in the cache (read once for
// all the mounts of the device while the cache is kept), made in card (as it stands when
// newly made). root: a folder of the mount open for reading, whose file system's driver
// may give its names (-1 for none).
void DescribeMount(DeviceCache &devices, const MountRecord &mount, int root, CardDescription &card);

// The parts of it that are the mount's own: its mount point, source, type and read-only
// mark.
void DescribeMountOnly(const MountRecord &mount, CardDescription &card);

// The parts of it that its device gives (of a mount with a block device), the same for
// every mount of the device while the cache is kept: its file system's names, its bus,
// whether it is removable, its registers or USB device.
void DescribeDevice(DeviceCache &devices, const MountRecord &mount, int root, CardDescription &card);

// The bytes of udev's encoded values ("My\x20Card"): each \xHH is the byte HH.
std::string UdevDecoded(std::string_view text);

}  // namespace platform::linux_source
