// The window follows cards mounted and taken out while it is open, with no pick: a real
// ext4 image on a loop device, mounted below /media in a mount name space of the test's
// own, the Linux card source over the running system and the real Qt window.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/linux_card_source.h"
#include "platform/qt/qt_display.h"
#include "platform/window/device_changes.h"
#include "platform/window_api.h"
#include "resources/resource_ids.h"
#include "resources/resource_table.h"
#include "tests/support/scripted_card_source.h"
#include "tests/ui/child_process.h"
#include "tests/ui/qt_script.h"
#include "ui/win_main.h"

namespace {

bool RunQuietly(const std::string &command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Output(const std::string &command) {
  std::string out;
  if (FILE *pipe = ::popen(command.c_str(), "r")) {
    char chunk[256];
    while (std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, got);
    ::pclose(pipe);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The Linux source, counting its enumerations.
class CountingSource : public platform::CardSource {
 public:
  explicit CountingSource(std::unique_ptr<platform::CardSource> inner) : inner_(std::move(inner)) {}
  std::vector<platform::CardEntry> Cards() override {
    ++enumerations;
    return inner_->Cards();
  }
  std::optional<std::uint64_t> MountGeneration() const override { return inner_->MountGeneration(); }
  std::optional<std::uint64_t> MountGenerationNow() override { return inner_->MountGenerationNow(); }
  platform::UniqueFd WatchMounts() override { return inner_->WatchMounts(); }
  std::optional<DWORD> VolumeSerial(const platform::CardEntry &card) override { return inner_->VolumeSerial(card); }
  std::optional<platform::FreeSpace> FreeSpaceOf(const platform::CardEntry &card,
                                                 const platform::RootFolder *root) override {
    return inner_->FreeSpaceOf(card, root);
  }
  platform::DriverAnswer DeviceRequest(const platform::CardEntry &card, DWORD code, std::span<BYTE> out) override {
    return inner_->DeviceRequest(card, code, out);
  }
  int enumerations = 0;

 private:
  std::unique_ptr<platform::CardSource> inner_;
};

std::vector<std::u16string> Entries(HWND dialog) {
  HWND list = GetDlgItem(dialog, IDC_CARD_LIST);
  std::vector<std::u16string> entries;
  for (LRESULT at = 0; at < SendMessageW(list, CB_GETCOUNT, 0, 0); ++at) {
    WCHAR text[MAX_PATH] = {};
    SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text));
    entries.emplace_back(text);
  }
  return entries;
}

std::u16string Field(HWND dialog, int id) {
  WCHAR text[64] = {};
  GetWindowTextW(GetDlgItem(dialog, id), text, 64);
  return text;
}

LRESULT Selection(HWND dialog) {
  return SendMessageW(GetDlgItem(dialog, IDC_CARD_LIST), CB_GETCURSEL, 0, 0);
}

class MountEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a mount name space, losetup and mount";
    for (const char *tool : {"mkfs.ext4", "losetup", "truncate"}) {
      if (!RunQuietly(std::string("command -v ") + tool)) GTEST_SKIP() << tool << " is not installed";
    }
    // A mount name space of the test's own: nothing mounted here reaches the machine, and
    // the machine's own cards below /media are hidden under a fresh tmpfs.
    if (::unshare(CLONE_NEWNS) != 0) GTEST_SKIP() << "cannot make a mount name space here";
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    // The cards that other programs had mounted below the media folders when the name
    // space was made are copies here; they go, the latest first.
    std::vector<std::string> below;
    std::ifstream table("/proc/self/mountinfo");
    for (std::string line; std::getline(table, line);) {
      std::istringstream fields(line);
      std::string id, parent, device, root, target;
      fields >> id >> parent >> device >> root >> target;
      if (target.rfind("/media/", 0) == 0 || target.rfind("/run/media/", 0) == 0) below.push_back(target);
    }
    for (auto at = below.rbegin(); at != below.rend(); ++at) ::umount2(at->c_str(), MNT_DETACH);
    ::mkdir("/media", 0755);
    ASSERT_EQ(::mount("memvista-test", "/media", "tmpfs", 0, "mode=0755"), 0);
    std::string image = (folder_.path() / "card.img").string();
    ASSERT_TRUE(RunQuietly("truncate -s 8M '" + image + "'"));
    ASSERT_TRUE(RunQuietly("mkfs.ext4 -q -F '" + image + "'"));
    device_ = Output("losetup -f --show '" + image + "'");
    if (device_.rfind("/dev/loop", 0) != 0) GTEST_SKIP() << "no free loop device";
    for (const char *name : {"/media/ALPHA", "/media/BETA"}) ASSERT_EQ(::mkdir(name, 0755), 0);
  }

  void TearDown() override {
    for (const char *name : {"/media/ALPHA", "/media/BETA"}) ::umount2(name, MNT_DETACH);
    if (!device_.empty()) RunQuietly("losetup -d " + device_);
  }

  bool Mount(const char *folder) { return ::mount(device_.c_str(), folder, "ext4", 0, nullptr) == 0; }

  test_support::TempFolder folder_;
  std::string device_;
};

TEST_F(MountEventsTest, TheListAndTheShownCardFollowMountsWithNoPick) {
  ASSERT_TRUE(Mount("/media/BETA")) << "cannot mount ext4 here";
  std::ofstream("/media/BETA/file.txt") << "x";
  ui_test::UseOwnRuntimeFolder(folder_);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("LC_ALL", "C", 1);

  RegisterProgramResources();
  auto counting = std::make_unique<CountingSource>(platform::MakeLinuxCardSource("/"));
  CountingSource *source = counting.get();
  platform::UseCardSource(std::move(counting));
  std::string reason;
  ASSERT_TRUE(platform::OpenQtDisplay(reason)) << reason;
  platform::WatchDeviceChanges(platform::CurrentCardSource().WatchMounts());

  HWND dialog = nullptr;
  std::u16string betaCapacity;
  int enumerationsWhenIdle = 0;
  int idleTicks = 0;
  std::vector<std::function<bool()>> steps{
      [&] {
        dialog = FindWindowW(nullptr, u"Memvista v1.00");
        if (dialog == nullptr || Entries(dialog) != std::vector<std::u16string>{u"BETA"}) return false;
        betaCapacity = Field(dialog, IDC_CAPACITY);
        enumerationsWhenIdle = source->enumerations;
        return !betaCapacity.empty();
      },
      // With no mount event nothing is read.
      [&] { return ++idleTicks == 30; },
      [&] {
        EXPECT_EQ(source->enumerations, enumerationsWhenIdle) << "the cards were read with no mount event";
        return Mount("/media/ALPHA");
      },
      // A card that sorts before the shown one comes: listed, and the shown card stays.
      [&] {
        if (Entries(dialog) != std::vector<std::u16string>{u"ALPHA", u"BETA"}) return false;
        EXPECT_EQ(Selection(dialog), 1);
        EXPECT_EQ(Field(dialog, IDC_CAPACITY), betaCapacity);
        return ::umount2("/media/BETA", 0) == 0;
      },
      // The shown card is taken out: it leaves the list and the fields.
      [&] {
        if (Entries(dialog) != std::vector<std::u16string>{u"ALPHA"}) return false;
        EXPECT_EQ(Selection(dialog), 0);
        EXPECT_EQ(Field(dialog, IDC_CAPACITY), betaCapacity) << "ALPHA is the same volume";
        return ::umount2("/media/ALPHA", 0) == 0;
      },
      [&] {
        if (Entries(dialog) != std::vector<std::u16string>{u"None"}) return false;
        EXPECT_EQ(Field(dialog, IDC_CAPACITY), u"");
        EXPECT_EQ(Field(dialog, IDC_VOLUME_SERIAL), u"");
        PostMessageW(dialog, WM_CLOSE, 0, 0);
        return true;
      },
  };
  ui_test::ScriptRun run = ui_test::RunWinMainWith(std::move(steps));
  platform::WatchDeviceChanges(platform::UniqueFd());
  ASSERT_EQ(run.stepsDone, 6u) << "stopped at step " << run.stepsDone + 1;
  EXPECT_EQ(run.result, 0);
}

}  // namespace
