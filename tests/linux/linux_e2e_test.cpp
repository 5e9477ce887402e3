// End to end: a real ext4 image on a loop device, mounted below /media, is found as a
// card by the Linux source over "/", with the free space df reports and the serial
// blkid reports. Needs root and a free loop device; everything is unmounted, detached
// and removed afterwards, whatever the outcome.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/base/wide_text.h"
#include "platform/linux/linux_card_source.h"
#include "platform/storage/card_source.h"
#include "platform/storage_api.h"
#include "tests/support/scripted_card_source.h"

namespace {

// The standard output of a command, and whether it succeeded.
std::pair<bool, std::string> RunCommand(const std::string &command) {
  std::string output;
  std::FILE *pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return {false, output};
  std::array<char, 512> chunk{};
  std::size_t got;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) output.append(chunk.data(), got);
  int status = ::pclose(pipe);
  while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
  return {status == 0, output};
}

std::string Quoted(const std::string &text) {
  return "'" + text + "'";
}

class LoopDevice {
 public:
  explicit LoopDevice(const std::string &image) {
    auto [ok, device] = RunCommand("losetup -f --show " + Quoted(image));
    if (ok && device.rfind("/dev/loop", 0) == 0) device_ = device;
  }
  ~LoopDevice() {
    if (!device_.empty()) RunCommand("losetup -d " + Quoted(device_));
  }
  LoopDevice(const LoopDevice &) = delete;
  LoopDevice &operator=(const LoopDevice &) = delete;
  const std::string &device() const { return device_; }

 private:
  std::string device_;
};

// A fresh folder below /media (made if missing, and removed again then).
class MediaFolder {
 public:
  MediaFolder() {
    madeMedia_ = ::mkdir("/media", 0755) == 0;
    std::string pattern = "/media/memvista-e2e-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~MediaFolder() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    if (!path_.empty()) ::rmdir(path_.c_str());
    if (madeMedia_) ::rmdir("/media");
  }
  MediaFolder(const MediaFolder &) = delete;
  MediaFolder &operator=(const MediaFolder &) = delete;
  const std::string &path() const { return path_; }
  bool Mount(const std::string &device) {
    mounted_ = ::mount(device.c_str(), path_.c_str(), "ext4", 0, nullptr) == 0;
    return mounted_;
  }

 private:
  std::string path_;
  bool madeMedia_ = false;
  bool mounted_ = false;
};

TEST(LinuxCardSourceEndToEnd, FindsAMountedExt4ImageAsACard) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for losetup and mount";
  for (const char *tool : {"mkfs.ext4", "losetup", "blkid", "df"}) {
    if (!RunCommand(std::string("command -v ") + tool).first) GTEST_SKIP() << tool << " is not installed";
  }
  test_support::TempFolder temp;
  std::string image = (temp.path() / "card.img").string();
  ASSERT_TRUE(RunCommand("truncate -s 8M " + Quoted(image)).first);
  ASSERT_TRUE(RunCommand("mkfs.ext4 -q -F " + Quoted(image)).first);
  LoopDevice loop(image);
  if (loop.device().empty()) GTEST_SKIP() << "no free loop device";
  MediaFolder folder;
  ASSERT_FALSE(folder.path().empty()) << "cannot make a folder below /media";
  if (!folder.Mount(loop.device())) GTEST_SKIP() << "cannot mount ext4 here";
  std::ofstream(folder.path() + "/hello.txt") << "hello";

  auto [dfOk, dfText] = RunCommand("df -B1 --output=size,avail " + Quoted(folder.path()) + " | tail -n 1");
  ASSERT_TRUE(dfOk);
  std::istringstream dfFigures(dfText);
  ULONGLONG dfTotal = 0, dfAvailable = 0;
  dfFigures >> dfTotal >> dfAvailable;
  ASSERT_GT(dfTotal, 0u) << dfText;
  // -p probes the device itself: blkid's cache may still hold the file system an earlier
  // image had on the same loop device.
  auto [blkidOk, uuid] = RunCommand("blkid -p -o value -s UUID " + Quoted(loop.device()));
  ASSERT_TRUE(blkidOk);
  ASSERT_GE(uuid.size(), 8u);
  auto serial = static_cast<DWORD>(std::stoul(uuid.substr(0, 8), nullptr, 16));

  std::string name = folder.path().substr(std::string("/media/").size());
  auto source = platform::MakeLinuxCardSource("/");
  std::optional<platform::CardEntry> card;
  for (const platform::CardEntry &entry : source->Cards()) {
    if (entry.mountPoint == folder.path()) card = entry;
  }
  ASSERT_TRUE(card) << "the mounted image is not a card";
  EXPECT_EQ(card->name, name);
  EXPECT_FALSE(card->system);
  EXPECT_EQ(source->VolumeSerial(*card), serial);

  // The same through the storage operations, as the program asks.
  platform::UseCardSource(platform::MakeLinuxCardSource("/"));
  std::u16string root = u"\\" + BytesToWide(name);
  ULARGE_INTEGER available{}, total{};
  ASSERT_EQ(GetDiskFreeSpaceExW((root + u"\\Vol:").c_str(), &available, &total, nullptr), TRUE);
  EXPECT_EQ(total.QuadPart, dfTotal);
  EXPECT_EQ(available.QuadPart, dfAvailable);
  HANDLE file = CreateFileW((root + u"\\hello.txt").c_str(), 0, 3, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  BY_HANDLE_FILE_INFORMATION info{};
  EXPECT_EQ(GetFileInformationByHandle(file, &info), TRUE);
  EXPECT_EQ(info.dwVolumeSerialNumber, serial);
  EXPECT_EQ(CloseHandle(file), TRUE);
  HANDLE volume = CreateFileW((root + u"\\Vol:").c_str(), 0, 3, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(volume, INVALID_HANDLE_VALUE);
  BYTE header[16];
  DWORD returned = 0;
  EXPECT_EQ(DeviceIoControl(volume, IOCTL_DISK_GET_STORAGEID, nullptr, 0, header, 16, &returned, nullptr), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);  // a loop device has no card identity
  EXPECT_EQ(CloseHandle(volume), TRUE);
  platform::UseCardSource(nullptr);
}

}  // namespace
