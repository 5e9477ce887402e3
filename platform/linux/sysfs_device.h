// The properties of a block device in sysfs (<root>/sys/dev/block/<major>:<minor>): the
// disk it belongs to, whether that disk is removable, the bus it sits on, and the
// identity texts of an mmc card or a USB device.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/base/path_resolver.h"
#include "platform/registers/card_registers.h"

namespace platform::linux_source {

using registers::CardAttributes;
using registers::kCardAttributeNames;
using registers::kMmcAttributeNames;
using registers::kSdAttributeNames;

enum class Bus { kNone, kMmc, kUsb, kMemstick };

// The bus's name as udev names it: "mmc", "usb", "memstick"; empty for none.
std::string BusName(Bus bus);

// The bus a disk sits on, from its path in sysfs (below /sys/devices) and the name of
// its device's subsystem (empty when unknown).
Bus BusOfDevicePath(std::string_view devicePath, std::string_view subsystem);

// Raw texts of the identity files of an mmc card or a USB device; empty when absent.
struct IdentityFiles {
  std::string mmcManfid;        // device/manfid of an mmc card, "0x000003"
  std::string mmcSerial;        // device/serial of an mmc card, "0x0012abcd"
  std::string usbManufacturer;  // manufacturer of the USB device
  std::string usbSerial;        // serial of the USB device
};

// Where a block device sits in sysfs: what belongs to the device for as long as it is
// plugged in, read once for all the questions about it.
struct SysfsDevice {
  std::string diskPath;  // host path of the disk's folder (the parent of a partition)
  bool removable = false;
  Bus bus = Bus::kNone;
  std::string hardwareFolder;  // host path of the disk's device folder ("" when it has none)
  std::string usbFolder;       // on a USB bus, host path of the nearest folder above the disk
                               // that has a vendor number ("" when none has)
  // The disk's major:minor where the device is the disk itself on the root's sysfs: the
  // numbers it was looked up by, which its dev file holds.
  std::optional<std::pair<unsigned, unsigned>> ownDiskNumbers;
};

// The folder the identity files of the device are read from: an mmc card's device folder,
// a USB device's folder; "" for any other device.
std::string IdentityFolder(const SysfsDevice &device);

// What a card or USB device tells of itself beyond its identity texts: an mmc card's
// attribute files, and a USB device's numbers and texts and the class of the interface
// the disk sits behind.
struct DeviceDescription {
  CardAttributes mmcAttributes;
  std::string usbVendorId;   // idVendor: "0781"
  std::string usbProductId;  // idProduct
  std::string usbManufacturer;
  std::string usbProduct;
  std::string usbSerial;
  std::string usbInterfaceClass;  // bInterfaceClass: "08" for mass storage
};

// Nothing when the system has no such block device; the resolver may serve several
// devices of one root. blockFolder, when valid, is /sys/dev/block as the resolver's
// OpenFolder opened it, where the device's link is read.
std::optional<SysfsDevice> ReadSysfsDevice(RootResolver &resolver, unsigned major, unsigned minor,
                                           int blockFolder = -1);

// The disk's major:minor, from its dev file; nothing when it has none that reads.
std::optional<std::pair<unsigned, unsigned>> ReadDiskNumbers(RootResolver &resolver, const SysfsDevice &device);

// The identity texts of the device, read from its IdentityFolder.
IdentityFiles ReadIdentityFiles(RootResolver &resolver, const SysfsDevice &device);

// The description of the device where a reading of its placement found it. identity,
// when given, holds what ReadIdentityFiles read of the device in the same reading: those
// files are not read again.
DeviceDescription ReadDeviceDescription(RootResolver &resolver, const SysfsDevice &placement,
                                        const IdentityFiles *identity = nullptr);

// "8:0" as numbers.
std::optional<std::pair<unsigned, unsigned>> ParseDeviceNumbers(std::string_view text);

}  // namespace platform::linux_source
