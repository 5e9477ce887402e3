// What the Linux source knows about the block devices behind the mounts: each device's
// sysfs placement, udev properties, identification record and volume serial, each read
// at most once while the cache is kept and shared by every mount of the device.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/path_resolver.h"
#include "platform/base/win_types.h"
#include "platform/linux/blkid_probe.h"
#include "platform/linux/linux_explanation.h"
#include "platform/linux/mount_table.h"
#include "platform/linux/sysfs_device.h"
#include "platform/linux/udev_database.h"

namespace platform::linux_source {

class DeviceCache {
 public:
  explicit DeviceCache(std::string root) : root_(std::move(root)) {}

  // Forgets what the devices answered, so that it is read again when next asked; where
  // each device sits and what libblkid found on it are kept (ForgetMounted).
  void Clear();

  // Forgets those too. A device is replaced only by unplugging it, which takes its mounts
  // away, and a file system is made only on a device that is not mounted: a device's
  // placement and what libblkid found on it stand while the mount table reads the same.
  // (A label or UUID set by hand on a mounted file system shows from its next mount, or
  // at once where the udev database records it.)
  void ForgetMounted();

  // The resolver of paths inside the root that serves the devices, and the mount table,
  // while the cache is kept.
  RootResolver &Resolver();

  // Where the device sits (its disk, whether that is removable, its bus, its hardware
  // and USB folders); nothing when sysfs has no such device.
  const std::optional<SysfsDevice> &Placement(unsigned major, unsigned minor);

  // The numbers of the disk the device is or is a partition of, read when first asked;
  // nothing when sysfs does not tell them.
  const std::optional<std::pair<unsigned, unsigned>> &DiskNumbers(unsigned major, unsigned minor);

  // The identity texts of the device (an mmc card's or USB device's sysfs files).
  const IdentityFiles &Identity(unsigned major, unsigned minor);

  // The device's own entry in the udev database; empty when it has none.
  const UdevProperties &Udev(unsigned major, unsigned minor);

  // The storage identification record of the device, shared with every question about
  // it while the cache is kept; null when it has none. With why, it is read afresh and
  // why learns where each identifier came from.
  std::shared_ptr<const std::vector<BYTE>> Record(unsigned major, unsigned minor, IdentityExplanation *why = nullptr);
  // The same without why, as the cache holds it.
  const std::shared_ptr<const std::vector<BYTE>> &CachedRecord(unsigned major, unsigned minor);

  // The serial of the file system of a mount: from udev's ID_FS_UUID, else from the
  // UUID that the mounted file system's driver gives for root (a folder of that mount open
  // for reading; -1 for none), else from libblkid on the mount's source device. With why,
  // it is read afresh and why learns each step.
  std::optional<DWORD> VolumeSerial(const MountRecord &mount, SerialExplanation *why = nullptr, int root = -1);

  // The serial VolumeSerial gave for the mount's device while the cache is kept, without
  // asking for it; null when it was not asked yet (or the mount has no device).
  const std::optional<DWORD> *KnownSerial(const MountRecord &mount);

  // The UUID and label of the file system of the mount: as its driver gives them for root
  // (see VolumeSerial) where it answers, else as libblkid finds them on the mount's source
  // device; read once for all the mounts of the device, and for its serial, while the
  // mount table reads the same.
  const FileSystemNames &ProbedNames(const MountRecord &mount, int root = -1);

 private:
  using Numbers = std::pair<unsigned, unsigned>;
  struct Known {
    std::optional<IdentityFiles> identity;
    std::optional<UdevProperties> udev;
    std::optional<std::shared_ptr<const std::vector<BYTE>>> record;
    std::optional<std::optional<DWORD>> serial;
  };

  // The entry of a device's answers; the one asked for last is found again without a
  // look in the map (each question of a card's reading asks of the same device).
  Known &Of(unsigned major, unsigned minor) {
    const Numbers numbers{major, minor};
    if (lastKnown_ == nullptr || lastKnownNumbers_ != numbers) {
      lastKnown_ = &known_[numbers];
      lastKnownNumbers_ = numbers;
    }
    return *lastKnown_;
  }
  std::optional<std::vector<BYTE>> ReadRecord(unsigned major, unsigned minor, IdentityExplanation *why);
  std::optional<DWORD> ReadSerial(const MountRecord &mount, SerialExplanation *why, int root);

  std::string root_;
  std::optional<RootResolver> resolver_;  // serves all devices of root_ while the cache is kept
  std::optional<UniqueFd> blockFolder_;   // /sys/dev/block as resolver_ opened it, once asked
  // While the mount table reads the same:
  std::map<Numbers, std::optional<SysfsDevice>> placements_;
  std::map<Numbers, std::optional<Numbers>> disks_;
  std::map<Numbers, FileSystemNames> probed_;
  std::map<Numbers, Known> known_;
  // The entries asked for last (map nodes stay where they are until they are forgotten).
  Known *lastKnown_ = nullptr;
  Numbers lastKnownNumbers_;
  const std::optional<SysfsDevice> *lastPlacement_ = nullptr;
  Numbers lastPlacementNumbers_;
};

}  // namespace platform::linux_source
