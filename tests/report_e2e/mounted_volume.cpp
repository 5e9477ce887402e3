#include "tests/report_e2e/mounted_volume.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/report/report_run.h"

namespace report_e2e {

namespace {

constexpr std::uintmax_t kImageBytes = 16 * 1024 * 1024;

std::string Trimmed(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

bool KernelHas(const std::string &fileSystem) {
  std::ifstream known("/proc/filesystems");
  std::string line;
  while (std::getline(known, line)) {
    std::istringstream words(line);
    std::string word, last;
    while (words >> word) last = word;
    if (last == fileSystem) return true;
  }
  return false;
}

std::vector<std::string> ToolsOf(VolumeKind kind) {
  switch (kind) {
    case VolumeKind::kExt4:
      return {"losetup", "mount", "umount", "blkid", "mkfs.ext4"};
    case VolumeKind::kFat:
      return {"losetup", "umount", "blkid", "mkfs.vfat", "fusefat"};
    case VolumeKind::kExfat:
      return {"losetup", "umount", "blkid", "mkfs.exfat", "tune.exfat", "mount.exfat-fuse"};
  }
  return {};
}

report_test::ProgramRun Tool(const std::string &name, std::vector<std::string> arguments) {
  std::vector<std::string> argv = {FindTool(name)};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return report_test::RunProgram(argv);
}

// A FUSE daemon can hold the loop device for a moment after its unmount.
bool Retrying(const std::function<bool()> &step) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (step()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace

const char *KindName(VolumeKind kind) {
  switch (kind) {
    case VolumeKind::kExt4:
      return "ext4";
    case VolumeKind::kFat:
      return "fat";
    case VolumeKind::kExfat:
      return "exfat";
  }
  return "?";
}

bool IsMounted(const std::string &folder) {
  std::ifstream table("/proc/self/mountinfo");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string id, parent, numbers, root, point;
    if (fields >> id >> parent >> numbers >> root >> point && point == folder) return true;
  }
  return false;
}

std::string FindTool(const std::string &name) {
  std::string folders = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  folders += ":/usr/local/sbin:/usr/sbin:/sbin:/usr/bin:/bin";
  std::istringstream list(folders);
  std::string folder;
  while (std::getline(list, folder, ':')) {
    if (folder.empty()) continue;
    std::string path = folder + "/" + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

std::string MountedVolume::WhyNot(VolumeKind kind) {
  if (geteuid() != 0) return "needs root to attach loop devices and mount them";
  if (access("/dev/loop-control", F_OK) != 0) return "this machine has no loop devices (/dev/loop-control)";
  if (kind != VolumeKind::kExt4 && access("/dev/fuse", F_OK) != 0) return "this machine has no /dev/fuse";
  if (kind == VolumeKind::kExt4 && !KernelHas("ext4")) return "the kernel has no ext4";
  if (kind != VolumeKind::kExt4 && !KernelHas("fuseblk")) return "the kernel has no fuseblk";
  for (const std::string &tool : ToolsOf(kind)) {
    if (FindTool(tool).empty()) return tool + " is not installed";
  }
  return "";
}

bool MountedVolume::Fail(const std::string &what) {
  failure_ = what;
  return false;
}

MountedVolume::MountedVolume(VolumeKind kind, std::vector<std::string> makeOptions) : kind_(kind) {
  std::string image = (work_.path() / "card.img").string();
  { std::ofstream create(image, std::ios::binary); }
  std::filesystem::resize_file(image, kImageBytes);

  report_test::ProgramRun made;
  switch (kind) {
    case VolumeKind::kExt4:
      makeOptions.insert(makeOptions.begin(), {"-q", "-F"});
      makeOptions.push_back(image);
      made = Tool("mkfs.ext4", makeOptions);
      break;
    case VolumeKind::kFat:
      made = Tool("mkfs.vfat", {image});
      break;
    case VolumeKind::kExfat: {
      made = Tool("mkfs.exfat", {image});
      if (made.exitCode != 0) break;
      std::mt19937 random(std::random_device{}());
      char serial[16];
      std::snprintf(serial, sizeof serial, "0x%08X", static_cast<unsigned>(random()));
      made = Tool("tune.exfat", {"-I", serial, image});
      break;
    }
  }
  if (made.exitCode != 0) {
    Fail(std::string("making the ") + KindName(kind) + " image failed: " + made.err);
    return;
  }

  report_test::ProgramRun attached = Tool("losetup", {"--find", "--show", image});
  if (attached.exitCode != 0) {
    Fail("losetup failed: " + attached.err);
    return;
  }
  device_ = Trimmed(attached.out);

  std::filesystem::create_directories("/media");
  std::string pattern = "/media/mve2e-XXXXXX";  // short: the card's name stays well in its buffers
  if (mkdtemp(pattern.data()) == nullptr) {
    Fail("cannot make a folder under /media");
    return;
  }
  mountPoint_ = pattern;
  name_ = std::filesystem::path(mountPoint_).filename().string();

  report_test::ProgramRun mounted;
  switch (kind) {
    case VolumeKind::kExt4:
      mounted = Tool("mount", {"-t", "ext4", device_, mountPoint_});
      break;
    case VolumeKind::kFat:
      // blkdev keeps the loop device's number in the mount table (fuseblk).
      mounted = Tool("fusefat", {"-o", "rw+,blkdev,fsname=" + device_, device_, mountPoint_});
      break;
    case VolumeKind::kExfat:
      mounted = Tool("mount.exfat-fuse", {device_, mountPoint_});
      break;
  }
  if (mounted.exitCode != 0 || !IsMounted(mountPoint_)) {
    Fail(std::string("mounting the ") + KindName(kind) + " volume failed: " + mounted.err);
    return;
  }
  mounted_ = true;

  // The serial is found through the first file on the card.
  std::string file = mountPoint_ + "/readme.txt";
  {
    std::ofstream content(file);
    content << "a file on a real volume\n";
    if (!content.flush()) {
      Fail("cannot write a file on the volume");
      return;
    }
  }
  int folder = open(mountPoint_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    syncfs(folder);  // settle the free-space figures before they are compared
    close(folder);
  }
}

bool MountedVolume::Unmount() {
  if (!mounted_) return true;
  bool gone = Retrying([&] { return Tool("umount", {mountPoint_}).exitCode == 0 || !IsMounted(mountPoint_); });
  if (!gone) {
    Tool("umount", {"-l", mountPoint_});
    gone = !IsMounted(mountPoint_);
  }
  mounted_ = !gone;
  return gone;
}

MountedVolume::~MountedVolume() {
  Unmount();
  if (!device_.empty()) Retrying([&] { return Tool("losetup", {"-d", device_}).exitCode == 0; });
  if (!mountPoint_.empty() && !mounted_) {
    std::error_code ignored;
    std::filesystem::remove(mountPoint_, ignored);
  }
}

std::string MountedVolume::BlkidSerial() const {
  std::string uuid = Trimmed(Tool("blkid", {"-p", "-o", "value", "-s", "UUID", device_}).out);
  if (kind_ != VolumeKind::kExt4) {
    for (char &c : uuid) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return uuid;
  }
  // A 128-bit UUID shows its first 32 bits.
  std::string digits;
  for (char c : uuid) {
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += static_cast<char>(std::toupper(c));
    if (digits.size() == 8) break;
  }
  return digits.size() == 8 ? digits.substr(0, 4) + "-" + digits.substr(4) : "";
}

}  // namespace report_e2e
