// A real file system on a loop device, mounted under a fresh folder of /media, and taken
// down again (unmounted, detached, folder removed) when the object goes, whatever
// happened in between.
#pragma once

#include <string>
#include <vector>

#include "tests/support/scripted_card_source.h"

namespace report_e2e {

enum class VolumeKind {
  kExt4,   // the kernel's ext4
  kFat,    // fusefat on the loop device (fuseblk)
  kExfat,  // exfat-fuse on the loop device (fuseblk)
};

const char *KindName(VolumeKind kind);

class MountedVolume {
 public:
  // Why this machine cannot mount such a volume ("" when it can): not root, no loop
  // devices, no FUSE, a tool missing, the kernel lacking the file system.
  static std::string WhyNot(VolumeKind kind);

  // makeOptions: more arguments for the tool that makes the file system (for ext4, its
  // label and UUID: {"-L", "PHOTOS", "-U", "clear"}).
  explicit MountedVolume(VolumeKind kind, std::vector<std::string> makeOptions = {});
  ~MountedVolume();
  MountedVolume(const MountedVolume &) = delete;
  MountedVolume &operator=(const MountedVolume &) = delete;

  // "" when the volume is mounted with a file on it; else what went wrong.
  const std::string &failure() const { return failure_; }

  const std::string &name() const { return name_; }  // the card's name: the mount point's last part
  const std::string &mountPoint() const { return mountPoint_; }
  const std::string &device() const { return device_; }

  // The volume's serial as blkid reads it from the device, in the form the dialog shows.
  std::string BlkidSerial() const;

  // Takes the volume off its mount point; true when it is no longer mounted.
  bool Unmount();

 private:
  bool Fail(const std::string &what);

  VolumeKind kind_;
  test_support::TempFolder work_;
  std::string failure_;
  std::string name_;
  std::string mountPoint_;
  std::string device_;
  bool mounted_ = false;
};

// Whether this process's mount table has a mount on folder.
bool IsMounted(const std::string &folder);

// The path of a system tool (mkfs.ext4, losetup, ...), looked up in PATH and the system
// folders; "" when it is not installed.
std::string FindTool(const std::string &name);

}  // namespace report_e2e
