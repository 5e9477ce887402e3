// The names of a mounted ext4 volume as its kernel driver gives them, against libblkid's
// reading of the same superblock off the device, and what that lets a user without the
// right to read the device see.
#include "platform/linux/mounted_names.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/base/path_resolver.h"
#include "platform/base/unique_fd.h"
#include "platform/linux/blkid_probe.h"
#include "tests/report/report_run.h"
#include "tests/report_e2e/mounted_volume.h"

namespace {

using platform::UniqueFd;
using platform::linux_source::AskMountedNames;
using platform::linux_source::FileSystemNames;
using report_e2e::MountedVolume;
using report_e2e::VolumeKind;

struct NamesCase {
  const char *what;
  std::vector<std::string> makeOptions;
};

TEST(MountedNames, TheExt4DriverGivesTheNamesLibblkidReadsOffTheDevice) {
  if (std::string why = MountedVolume::WhyNot(VolumeKind::kExt4); !why.empty()) GTEST_SKIP() << why;
  const NamesCase cases[] = {
      {"a plain label", {"-L", "PHOTOS"}},
      {"white space after the label", {"-L", "ab \t "}},
      {"white space before the label", {"-L", "  lead"}},
      {"a label of all sixteen bytes", {"-L", "ABCDEFGHIJKLMNOP"}},
      {"a label of white space only", {"-L", "   "}},
      {"no label", {}},
      {"a nil UUID", {"-L", "NIL", "-U", "clear"}},
      {"a UUID given", {"-U", "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"}},
  };
  for (const NamesCase &c : cases) {
    SCOPED_TRACE(c.what);
    MountedVolume volume(VolumeKind::kExt4, c.makeOptions);
    ASSERT_EQ(volume.failure(), "");
    UniqueFd folder(::open(volume.mountPoint().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder);
    std::optional<FileSystemNames> asked = AskMountedNames(folder.get(), "ext4");
    if (!asked) GTEST_SKIP() << "this kernel's ext4 driver does not give the UUID (Linux 6.0 and later do)";
    platform::RootResolver resolver("/");
    FileSystemNames probed = platform::linux_source::ProbeFileSystemNames(resolver, volume.device(), "ext4");
    EXPECT_EQ(asked->uuid, probed.uuid);
    EXPECT_EQ(asked->label, probed.label);
  }
}

TEST(MountedNames, OnlyAReadableFolderOfAnExtFileSystemIsAsked) {
  if (std::string why = MountedVolume::WhyNot(VolumeKind::kExt4); !why.empty()) GTEST_SKIP() << why;
  MountedVolume volume(VolumeKind::kExt4, {"-L", "PHOTOS"});
  ASSERT_EQ(volume.failure(), "");
  UniqueFd path(::open(volume.mountPoint().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  UniqueFd folder(::open(volume.mountPoint().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(path && folder);
  if (!AskMountedNames(folder.get(), "ext4")) GTEST_SKIP() << "this kernel's ext4 driver does not give the UUID";
  EXPECT_FALSE(AskMountedNames(path.get(), "ext4")) << "a descriptor of a path cannot be asked";
  EXPECT_FALSE(AskMountedNames(-1, "ext4"));
  // Another type's driver may answer the same requests with names in another form.
  EXPECT_FALSE(AskMountedNames(folder.get(), "xfs"));
}

// Without udev's record of the device, the serial came only from libblkid reading the
// device node, which only root may read; the driver answers any user who can list the card.
TEST(MountedNames, AUserWhoCannotReadTheDeviceSeesTheSerial) {
  if (std::string why = MountedVolume::WhyNot(VolumeKind::kExt4); !why.empty()) GTEST_SKIP() << why;
  std::string setpriv = report_e2e::FindTool("setpriv");
  if (setpriv.empty()) GTEST_SKIP() << "setpriv is not installed";
  MountedVolume volume(VolumeKind::kExt4);
  ASSERT_EQ(volume.failure(), "");
  {
    UniqueFd folder(::open(volume.mountPoint().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!AskMountedNames(folder.get(), "ext4")) GTEST_SKIP() << "this kernel's ext4 driver does not give the UUID";
  }
  std::string unshare = report_e2e::FindTool("unshare");
  if (unshare.empty()) GTEST_SKIP() << "unshare is not installed";
  // The report runs where no other card is mounted: a user who owns no card reads each
  // card it meets without O_NOATIME, and a test reading its own card beside this one
  // would find that card's access time moved.
  const char *alone =
      "awk '{print $5}' /proc/self/mountinfo | grep '^/media/' | grep -vxF \"$1\" | sort -r |"
      " while read -r m; do umount -l \"$(printf '%b' \"$m\")\"; done;"
      " exec \"$2\" --reuid=65534 --regid=65534 --clear-groups \"$3\" --json";
  report_test::ProgramRun run =
      report_test::RunProgram({unshare, "--mount", "--propagation", "private", "sh", "-c", alone, "sh",
                               volume.mountPoint(), setpriv, MEMVISTA_REPORT_PROGRAM});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::optional<std::vector<report_test::ReportCard>> cards = report_test::ParseJsonReport(run.out);
  ASSERT_TRUE(cards) << run.out;
  bool found = false;
  for (const report_test::ReportCard &card : *cards) {
    if (card.at("name") != volume.name()) continue;
    found = true;
    EXPECT_EQ(card.at("serial"), volume.BlkidSerial());
  }
  EXPECT_TRUE(found) << volume.name() << " is not in the report: " << run.out;
}

TEST(MountedNames, TheExplanationNamesTheDriverThatGaveTheSerial) {
  if (std::string why = MountedVolume::WhyNot(VolumeKind::kExt4); !why.empty()) GTEST_SKIP() << why;
  MountedVolume volume(VolumeKind::kExt4);
  ASSERT_EQ(volume.failure(), "");
  {
    UniqueFd folder(::open(volume.mountPoint().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!AskMountedNames(folder.get(), "ext4")) GTEST_SKIP() << "this kernel's ext4 driver does not give the UUID";
  }
  report_test::ProgramRun run = report_test::RunReport({"--explain"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::string line = "card " + volume.name() + ": serial number: " + volume.BlkidSerial() +
                     " from the driver of the file system at " + volume.mountPoint() + ", which gave \"";
  EXPECT_NE(run.out.find(line), std::string::npos) << run.out;
}

}  // namespace
