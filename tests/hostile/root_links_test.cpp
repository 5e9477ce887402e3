// Absolute symbolic links in a system tree, for every kind of file the Linux card source
// reads under a system root: the mount table, udev records, sysfs attributes, the device
// node handed to libblkid, and the folder a card is mounted on. Each link names a path
// that exists twice: on the host, where a decoy waits, and inside the root, where the
// tree's own file is. The system under the root means its own, and only that is read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/linux/linux_card_source.h"
#include "platform/storage/card_source.h"
#include "tests/hostile/card_queries.h"
#include "tests/support/scripted_card_source.h"

namespace hostile_test {
namespace {

namespace fs = std::filesystem;

class RootLinksTest : public ::testing::Test {
 protected:
  std::string Root() const { return root_.path().string(); }
  // The absolute path the links name: the decoy's on the host.
  std::string Named(const std::string &name) const { return (decoy_.path() / name).string(); }
  // A file the links may name: the decoy on the host, the tree's own inside the root.
  void Twin(const std::string &name, const std::string &decoy, const std::string &inside) const {
    decoy_.File(name, decoy);
    root_.File(Named(name).substr(1), inside);
  }
  void Link(const std::string &at, const std::string &target) const {
    fs::path link = root_.path() / at;
    fs::create_directories(link.parent_path());
    fs::create_symlink(target, link);
  }
  std::vector<std::string> CardNames(platform::CardSource &source) const {
    std::vector<std::string> names;
    for (const platform::CardEntry &card : source.Cards()) names.push_back(card.name);
    return names;
  }
  std::string Identifiers(platform::CardSource &source, const platform::CardEntry &card) const {
    std::optional<StorageIdRecord> answer = AskStorageId(source, card);
    if (!answer) return "unsupported";
    std::string text;
    for (std::size_t i = sizeof(STORAGE_IDENTIFICATION); i < answer->record.size(); ++i) {
      if (answer->record[i] != 0) text += static_cast<char>(answer->record[i]);
    }
    return text;
  }

  test_support::TempFolder root_;
  test_support::TempFolder decoy_;  // outside the root
};

TEST_F(RootLinksTest, TheMountTableIsTheRootsOwn) {
  Twin("mountinfo", "36 22 0:50 / /media/DECOY rw - ext4 /dev/sdy1 rw\n",
       "36 22 0:50 / /media/INSIDE rw - ext4 /dev/sdz1 rw\n");
  Link("proc/self/mountinfo", Named("mountinfo"));
  root_.Folder("media/INSIDE");
  auto source = platform::MakeLinuxCardSource(Root());
  EXPECT_EQ(CardNames(*source), (std::vector<std::string>{"INSIDE"}));
}

TEST_F(RootLinksTest, UdevRecordsAndSysfsAttributesAreTheRootsOwn) {
  root_.File("proc/self/mountinfo",
             "36 22 179:1 / /media/user/SD rw - vfat /dev/mmcblk0p1 rw\n"
             "37 22 8:17 / /media/user/STICK rw - vfat /dev/sdb1 rw\n"
             "38 22 8:33 / /mnt/fixed rw - ext4 /dev/sdc1 rw\n");
  for (const char *folder : {"media/user/SD", "media/user/STICK", "mnt/fixed"}) root_.Folder(folder);

  // An SD card whose CID files and udev record are links.
  const std::string mmc = "sys/devices/platform/mmc_host/mmc0/mmc0:0001";
  Link("sys/dev/block/179:1", "/" + mmc + "/block/mmcblk0/mmcblk0p1");
  root_.File(mmc + "/block/mmcblk0/mmcblk0p1/partition", "1\n");
  root_.File(mmc + "/block/mmcblk0/dev", "179:0\n");
  Link(mmc + "/block/mmcblk0/device", "../../../mmc0:0001");
  Twin("manfid", "0x0000aa\n", "0x000003\n");
  Twin("mmc_serial", "0xdec0dec0\n", "0x00000001\n");
  Link(mmc + "/manfid", Named("manfid"));
  Link(mmc + "/serial", Named("mmc_serial"));
  Twin("b179_1", "E:ID_FS_UUID=DEC0-0001\n", "E:ID_FS_UUID=1111-2222\n");
  Link("run/udev/data/b179:1", Named("b179_1"));

  // A USB stick whose vendor and serial texts are links.
  const std::string usb = "sys/devices/pci0000:00/0000:00:14.0/usb1/1-2";
  Link("sys/dev/block/8:17", "/" + usb + "/1-2:1.0/host6/target6:0:0/6:0:0:0/block/sdb/sdb1");
  root_.File(usb + "/1-2:1.0/host6/target6:0:0/6:0:0:0/block/sdb/sdb1/partition", "1\n");
  root_.File(usb + "/1-2:1.0/host6/target6:0:0/6:0:0:0/block/sdb/dev", "8:16\n");
  root_.File(usb + "/idVendor", "0781\n");
  Twin("manufacturer", "Decoy Corp\n", "Inside Corp\n");
  Twin("usb_serial", "DECOY123\n", "INSIDE456\n");
  Link(usb + "/manufacturer", Named("manufacturer"));
  Link(usb + "/serial", Named("usb_serial"));

  // A disk outside the media folders, a card only when its removable flag says so.
  const std::string disk = "sys/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sdc";
  Link("sys/dev/block/8:33", "/" + disk + "/sdc1");
  root_.File(disk + "/sdc1/partition", "1\n");
  Twin("removable", "1\n", "0\n");
  Link(disk + "/removable", Named("removable"));

  auto source = platform::MakeLinuxCardSource(Root());
  EXPECT_EQ(CardNames(*source), (std::vector<std::string>{"SD", "STICK"}));
  platform::CardEntry sd = CardNamed(*source, "SD");
  EXPECT_EQ(source->VolumeSerial(sd), std::optional<DWORD>(0x11112222));
  EXPECT_EQ(Identifiers(*source, sd), "0300000001");
  EXPECT_EQ(Identifiers(*source, CardNamed(*source, "STICK")), "Inside CorpINSIDE456");
}

TEST_F(RootLinksTest, TheDeviceThatLibblkidProbesIsTheRootsOwn) {
  const std::string mkfs = "/usr/sbin/mkfs.vfat";
  if (::access(mkfs.c_str(), X_OK) != 0) GTEST_SKIP() << "mkfs.vfat (dosfstools) is not installed";
  root_.Folder(decoy_.path().string().substr(1));
  auto format = [&](const std::string &image, const char *serial) {
    std::string command = mkfs + " -C -i " + serial + " '" + image + "' 1440 >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  };
  ASSERT_TRUE(format(Named("card.img"), "DEC00001"));
  ASSERT_TRUE(format(Root() + Named("card.img"), "11112222"));
  root_.File("proc/self/mountinfo", "36 22 0:60 / /media/user/IMAGE rw - vfat /dev/sdz1 rw\n");
  root_.Folder("media/user/IMAGE");
  Link("dev/sdz1", Named("card.img"));
  auto source = platform::MakeLinuxCardSource(Root());
  EXPECT_EQ(source->VolumeSerial(CardNamed(*source, "IMAGE")), std::optional<DWORD>(0x11112222));
}

TEST_F(RootLinksTest, TheFolderACardIsMountedOnIsTheRootsOwnWithNoLinkLeft) {
  root_.File("proc/self/mountinfo",
             "36 22 0:60 / /media/user/LINKED rw - vfat /dev/sdz1 rw\n"
             "37 22 0:61 / /media/user/THROUGH/card rw - vfat /dev/sdz2 rw\n"
             "38 22 0:62 / /media/user/NOWHERE rw - vfat /dev/sdz3 rw\n");
  decoy_.File("card/decoy.txt");
  root_.File(Named("card/inside.txt").substr(1));
  Link("media/user/LINKED", Named("card"));            // the whole mount point
  Link("media/user/THROUGH", decoy_.path().string());  // a folder on the way
  Link("media/user/NOWHERE", Named("only_on_the_host"));
  decoy_.Folder("only_on_the_host");
  auto source = platform::MakeLinuxCardSource(Root());
  EXPECT_EQ(CardNamed(*source, "LINKED").mountPoint, Root() + Named("card"));
  EXPECT_EQ(CardNamed(*source, "card").mountPoint, Root() + Named("card"));
  // A mount point that does not exist inside the root opens nothing, never the decoy.
  EXPECT_EQ(CardNamed(*source, "NOWHERE").mountPoint, "");
}

}  // namespace
}  // namespace hostile_test
