#include "platform/linux/sysfs_device.h"

#include <charconv>

#include "platform/base/small_file.h"
#include "platform/linux/system_files.h"

namespace platform::linux_source {

namespace {

// A file of sysfs, named by the path inside the root: every link on it, the last one
// too, is resolved inside the root.
std::string FileText(RootResolver &resolver, const std::string &inside) {
  return ReadSystemFile(resolver, inside).value_or(std::string());
}

// The files of one folder of sysfs, named by the folder's path inside the root: on the
// root's own sysfs each file is opened at once; elsewhere the folder is resolved once and
// each file opened relative to it by the rules ReadFileIn keeps.
class FolderFiles {
 public:
  FolderFiles(RootResolver &resolver, std::string inside)
      : resolver_(resolver), inside_(std::move(inside)), onSysfs_(resolver.OnSysfs(inside_)) {
    if (!onSysfs_) folder_ = std::move(resolver.Open(inside_).fd);
  }

  std::string Text(std::string_view name) {
    if (onSysfs_ || !folder_) return FileText(resolver_, inside_ + "/" + std::string(name));
    return resolver_.ReadFileIn(folder_.get(), inside_, name, kSystemFileLimit).value_or(std::string());
  }

 private:
  RootResolver &resolver_;
  std::string inside_;
  bool onSysfs_;
  UniqueFd folder_;
};

std::string Parent(const std::string &path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string LastComponent(std::string_view path) {
  std::size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Whether the folder at path is folder itself or lies below it.
bool IsAtOrBelow(std::string_view path, std::string_view folder) {
  return path.substr(0, folder.size()) == folder && (path.size() == folder.size() || path[folder.size()] == '/');
}

bool IsUsbHostName(std::string_view part) {
  if (part.size() <= 3 || part.substr(0, 3) != "usb") return false;
  for (char c : part.substr(3)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::string BusName(Bus bus) {
  switch (bus) {
    case Bus::kMmc:
      return "mmc";
    case Bus::kUsb:
      return "usb";
    case Bus::kMemstick:
      return "memstick";
    case Bus::kNone:
      break;
  }
  return "";
}

Bus BusOfDevicePath(std::string_view devicePath, std::string_view subsystem) {
  if (subsystem == "mmc") return Bus::kMmc;
  if (subsystem == "memstick") return Bus::kMemstick;
  std::size_t start = 0;
  Bus bus = Bus::kNone;
  while (start < devicePath.size()) {
    std::size_t end = devicePath.find('/', start);
    if (end == std::string_view::npos) end = devicePath.size();
    std::string_view part = devicePath.substr(start, end - start);
    start = end + 1;
    if (part == "mmc_host") return Bus::kMmc;
    if (part.substr(0, 8) == "memstick") return Bus::kMemstick;
    if (IsUsbHostName(part)) bus = Bus::kUsb;
  }
  if (subsystem == "usb") return Bus::kUsb;
  return bus;
}

std::optional<std::pair<unsigned, unsigned>> ParseDeviceNumbers(std::string_view text) {
  text = Trimmed(text);
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  unsigned major = 0, minor = 0;
  auto first = std::from_chars(text.data(), text.data() + colon, major);
  auto second = std::from_chars(text.data() + colon + 1, text.data() + text.size(), minor);
  if (first.ec != std::errc() || first.ptr != text.data() + colon || second.ec != std::errc() ||
      second.ptr != text.data() + text.size() || colon == 0 || colon + 1 == text.size()) {
    return std::nullopt;
  }
  return std::pair{major, minor};
}

std::string IdentityFolder(const SysfsDevice &device) {
  if (device.bus == Bus::kMmc) return device.hardwareFolder;
  if (device.bus == Bus::kUsb) return device.usbFolder;
  return {};
}

std::optional<SysfsDevice> ReadSysfsDevice(RootResolver &resolver, unsigned major, unsigned minor, int blockFolder) {
  const std::string &root = resolver.root();
  const std::string name = std::to_string(major) + ":" + std::to_string(minor);
  UniqueFd nodeFolder;
  bool onSysfs = false;  // the device's folder, and every one on the way to it, lie on the root's sysfs
  std::optional<std::string> node =
      blockFolder >= 0 ? resolver.ResolveLinkIn(blockFolder, "/sys/dev/block", name, &nodeFolder, &onSysfs)
                       : resolver.ResolveLink("/sys/dev/block/" + name);
  if (!node) return std::nullopt;
  SysfsDevice device;
  std::string nodeInRoot = InsideRoot(root, *node);
  bool partition = nodeFolder ? resolver.ExistsIn(nodeFolder.get(), nodeInRoot, "partition")
                              : resolver.Exists(nodeInRoot + "/partition");
  device.diskPath = partition ? Parent(*node) : *node;
  if (onSysfs && !partition) device.ownDiskNumbers = std::pair{major, minor};
  std::string diskInRoot = InsideRoot(root, device.diskPath);
  device.removable = Trimmed(FileText(resolver, diskInRoot + "/removable")) == "1";

  // The disk's folder is the device's or the one above it, on sysfs where the device's is.
  std::optional<std::string> hardware =
      onSysfs ? resolver.ResolveSysfsLink(diskInRoot, "device") : resolver.ResolveLink(diskInRoot + "/device");
  std::string subsystem;
  if (hardware) {
    // sysfs places a disk below its device: the device's folder is then one on the way to
    // the disk's.
    std::string hardwareInRoot = InsideRoot(root, *hardware);
    std::optional<std::string> link = onSysfs && IsAtOrBelow(diskInRoot, hardwareInRoot)
                                          ? resolver.ResolveSysfsLink(hardwareInRoot, "subsystem")
                                          : resolver.ResolveLink(hardwareInRoot + "/subsystem");
    if (link) subsystem = LastComponent(*link);
  }
  device.bus = BusOfDevicePath(diskInRoot, subsystem);
  if (hardware) device.hardwareFolder = *hardware;
  if (device.bus == Bus::kUsb) {
    // The USB device is the nearest folder above the disk that has a vendor number.
    std::string devices = UnderRoot(root, "/sys/devices");
    for (std::string folder = Parent(device.diskPath);
         folder.size() > devices.size() && folder.compare(0, devices.size(), devices) == 0; folder = Parent(folder)) {
      if (resolver.Exists(InsideRoot(root, folder) + "/idVendor")) {
        device.usbFolder = folder;
        break;
      }
    }
  }
  return device;
}

std::optional<std::pair<unsigned, unsigned>> ReadDiskNumbers(RootResolver &resolver, const SysfsDevice &device) {
  if (device.ownDiskNumbers) return device.ownDiskNumbers;
  return ParseDeviceNumbers(FileText(resolver, InsideRoot(resolver.root(), device.diskPath) + "/dev"));
}

IdentityFiles ReadIdentityFiles(RootResolver &resolver, const SysfsDevice &device) {
  IdentityFiles texts;
  std::string folder = IdentityFolder(device);
  if (folder.empty()) return texts;
  std::string folderInRoot = InsideRoot(resolver.root(), folder);
  if (device.bus == Bus::kMmc) {
    texts.mmcManfid = FileText(resolver, folderInRoot + "/manfid");
    texts.mmcSerial = FileText(resolver, folderInRoot + "/serial");
  } else {
    texts.usbManufacturer = FileText(resolver, folderInRoot + "/manufacturer");
    texts.usbSerial = FileText(resolver, folderInRoot + "/serial");
  }
  return texts;
}

DeviceDescription ReadDeviceDescription(RootResolver &resolver, const SysfsDevice &placement,
                                        const IdentityFiles *identity) {
  const std::string &root = resolver.root();
  DeviceDescription description;
  if (placement.bus == Bus::kMmc && !placement.hardwareFolder.empty()) {
    FolderFiles card(resolver, InsideRoot(root, placement.hardwareFolder));
    // A missing file reads as "", which the decoder takes as absent, as it does an empty one.
    auto read = [&](std::string_view name) {
      std::string text;
      if (identity != nullptr && name == "manfid") {
        text = identity->mmcManfid;
      } else if (identity != nullptr && name == "serial") {
        text = identity->mmcSerial;
      } else {
        text = card.Text(name);
      }
      if (!text.empty()) description.mmcAttributes[std::string(name)] = std::move(text);
    };
    for (std::string_view name : kCardAttributeNames) read(name);
    std::string_view type = Trimmed(description.mmcAttributes["type"]);
    if (type == "SD" || type == "SDcombo") {
      for (std::string_view name : kSdAttributeNames) read(name);
    } else if (type == "MMC") {
      for (std::string_view name : kMmcAttributeNames) read(name);
    }
  }
  if (placement.bus != Bus::kUsb || placement.usbFolder.empty()) return description;
  // The USB device is the nearest folder above the disk whose vendor number reads; no
  // folder below the one the placement found has one. The interface the disk sits behind
  // is the folder below it on the way to the disk.
  std::string devices = UnderRoot(root, "/sys/devices");
  for (std::string folder = placement.usbFolder;
       folder.size() > devices.size() && folder.compare(0, devices.size(), devices) == 0; folder = Parent(folder)) {
    std::string folderInRoot = InsideRoot(root, folder);
    std::string vendor = FileText(resolver, folderInRoot + "/idVendor");
    if (vendor.empty()) continue;
    FolderFiles usb(resolver, folderInRoot);
    const IdentityFiles *known = folder == placement.usbFolder ? identity : nullptr;
    description.usbVendorId = std::string(Trimmed(vendor));
    description.usbProductId = std::string(Trimmed(usb.Text("idProduct")));
    description.usbManufacturer = known != nullptr ? known->usbManufacturer : usb.Text("manufacturer");
    description.usbProduct = usb.Text("product");
    description.usbSerial = known != nullptr ? known->usbSerial : usb.Text("serial");
    std::size_t end = placement.diskPath.find('/', folder.size() + 1);
    if (end != std::string::npos) {
      std::string interfaceFolder = InsideRoot(root, placement.diskPath.substr(0, end));
      description.usbInterfaceClass = std::string(Trimmed(FileText(resolver, interfaceFolder + "/bInterfaceClass")));
    }
    break;
  }
  return description;
}

}  // namespace platform::linux_source
