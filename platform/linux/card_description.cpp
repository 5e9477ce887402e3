#include "platform/linux/card_description.h"

#include <charconv>

#include "platform/base/small_file.h"
#include "platform/linux/blkid_probe.h"
#include "platform/linux/sysfs_device.h"
#include "platform/linux/udev_database.h"

namespace platform::linux_source {

namespace {

std::optional<std::string> Text(std::string_view text) {
  text = Trimmed(text);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// A four-digit hex number of sysfs or udev ("0781").
std::optional<unsigned> UsbNumber(std::string_view text) {
  text = Trimmed(text);
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (text.size() != 4 || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::string> Property(const UdevProperties &udev, std::string_view encoded, std::string_view plain) {
  if (std::optional<std::string> value = PropertyOf(udev, encoded)) return Text(UdevDecoded(*value));
  return PropertyOf(udev, plain);
}

UsbDescription DescribeUsb(const DeviceDescription &device, bool removable, const UdevProperties &udev) {
  UsbDescription usb;
  usb.vendorId = UsbNumber(device.usbVendorId);
  if (!usb.vendorId) usb.vendorId = UsbNumber(PropertyOf(udev, "ID_VENDOR_ID").value_or(""));
  usb.productId = UsbNumber(device.usbProductId);
  if (!usb.productId) usb.productId = UsbNumber(PropertyOf(udev, "ID_MODEL_ID").value_or(""));
  usb.vendor = Text(device.usbManufacturer);
  if (!usb.vendor) usb.vendor = Property(udev, "ID_VENDOR_ENC", "ID_VENDOR");
  usb.product = Text(device.usbProduct);
  if (!usb.product) usb.product = Property(udev, "ID_MODEL_ENC", "ID_MODEL");
  usb.serial = Text(device.usbSerial);
  if (!usb.serial) usb.serial = PropertyOf(udev, "ID_SERIAL_SHORT");
  if (!device.usbInterfaceClass.empty()) usb.massStorage = device.usbInterfaceClass == "08";
  usb.cardReader = usb.massStorage == true && removable;
  return usb;
}

}  // namespace

std::string UdevDecoded(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned value = 0;
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      auto [end, error] = std::from_chars(text.data() + i + 2, text.data() + i + 4, value, 16);
      if (error == std::errc() && end == text.data() + i + 4) {
        bytes += static_cast<char>(value);
        i += 3;
        continue;
      }
    }
    bytes += text[i];
  }
  return bytes;
}

void DescribeMount(DeviceCache &devices, const MountRecord &mount, int root, CardDescription &card) {
  DescribeMountOnly(mount, card);
  if (mount.major != 0) DescribeDevice(devices, mount, root, card);
}

void DescribeMountOnly(const MountRecord &mount, CardDescription &card) {
  card.mountPoint = mount.target;
  card.device = mount.source;
  card.fsType = mount.fsType;
  card.readOnly = mount.readOnly;
}

void DescribeDevice(DeviceCache &devices, const MountRecord &mount, int root, CardDescription &card) {
  const UdevProperties &udev = devices.Udev(mount.major, mount.minor);
  card.uuid = PropertyOf(udev, "ID_FS_UUID");
  card.label = Property(udev, "ID_FS_LABEL_ENC", "ID_FS_LABEL");
  if (!card.uuid && !card.label) {
    const FileSystemNames &names = devices.ProbedNames(mount, root);
    card.uuid = names.uuid;
    card.label = names.label;
  }

  const std::optional<SysfsDevice> &device = devices.Placement(mount.major, mount.minor);
  if (!device) return;
  card.removable = device->removable;
  if (device->bus != Bus::kNone) {
    card.bus = BusName(device->bus);
  } else if (std::optional<std::string> bus = PropertyOf(udev, "ID_BUS")) {
    if (bus == "usb" || bus == "mmc" || bus == "memstick") card.bus = bus;
  }
  DeviceDescription more =
      ReadDeviceDescription(devices.Resolver(), *device, &devices.Identity(mount.major, mount.minor));
  if (device->bus == Bus::kMmc) card.registers = registers::DecodeCardRegisters(more.mmcAttributes);
  if (card.bus == "usb") card.usb = DescribeUsb(more, device->removable, udev);
}

}  // namespace platform::linux_source
