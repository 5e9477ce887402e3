// The Linux source's part of the --explain record: why each mount of the mount table is a
// storage card or not, and where a card's volume serial and identification came from
// (udev records, libblkid probes, sysfs files). The source writes it where it decides,
// while the storage core's record (platform/storage/card_explanation.h) is being filled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/win_types.h"

namespace platform::linux_source {

// The rule that made a mount a card, or the first one that kept it from being one.
enum class MountRule {
  kBelowMediaFolder,   // card: mounted below /media/ or /run/media/
  kRemovableDisk,      // card: its disk is removable
  kCardBus,            // card: its disk sits on the mmc, usb or memstick bus
  kPseudoFileSystem,   // not a card: proc, sysfs, tmpfs, ...
  kNetworkFileSystem,  // not a card: nfs, cifs, ...
  kRunningSystem,      // not listed: the mount carries the running system
  kOverMounted,        // not a card: a later mount on the same folder hides it
  kNoBlockDevice,      // not a card: no block device that sysfs knows
  kNotRemovable,       // not a card: its disk is not removable and not on a card bus
};

// Whether the rule makes a card that is listed.
bool ListsCard(MountRule rule);

struct MountExplanation {
  std::string source;  // as the mount table gives them
  std::string target;
  std::string fsType;
  unsigned major = 0;
  unsigned minor = 0;
  MountRule rule = MountRule::kNoBlockDevice;
  std::string folder;          // kBelowMediaFolder: "/media" or "/run/media"; kRunningSystem: the
                               // system folder it is or lies below
  bool below = false;          // kRunningSystem: it lies below folder rather than on it
  std::string disk;            // host path of the disk's sysfs folder, where sysfs knows the device
  std::string bus;             // kCardBus: "mmc", "usb" or "memstick"
  std::string busFrom;         // kCardBus: where the bus was read: the disk's sysfs path, or the
                               // udev record whose ID_BUS names it
  std::size_t hiddenBy = 0;    // kOverMounted: the index of the later mount in mounts
  std::string hiddenBySource;  // kOverMounted: the later mount's source
  std::string card;            // the card's name, made unique, for a mount the source reports
};

// How a file system's UUID text gives a 32-bit volume serial.
enum class SerialForm {
  kAsIs,        // FAT, exFAT: the 32-bit serial itself
  kLow32,       // NTFS: the low 32 bits of its 64
  kFirst32,     // a 128-bit UUID: its first 32 bits
  kNotASerial,  // no form a serial is taken from
};

struct SerialExplanation {
  bool asked = false;                   // the card's volume serial was read
  std::string udevRecord;               // host path of the udev record looked at; "" for none
  std::optional<std::string> udevUuid;  // its ID_FS_UUID
  SerialForm udevForm = SerialForm::kNotASerial;
  // The mount point whose file system's own driver gave its UUID (see AskMountedNames);
  // "" when the driver was not asked or did not answer.
  std::string driverFolder;
  std::optional<std::string> driverUuid;  // the UUID it gave; nothing for none
  SerialForm driverForm = SerialForm::kNotASerial;
  std::string probed;                     // host path that libblkid probed; "" when not probed
  std::optional<std::string> probedUuid;  // the UUID it found
  SerialForm probedForm = SerialForm::kNotASerial;
  std::optional<DWORD> serial;  // what the source answered
};

// Where a card's manufacturer or identifier text came from.
enum class IdentityOrigin {
  kNone,
  kSysfsMmc,  // the mmc card's manfid or serial file in sysfs
  kSysfsUsb,  // the USB device's manufacturer or serial file in sysfs
  kUdev,      // the udev database's ID_VENDOR or ID_SERIAL_SHORT
};

struct IdentityPart {
  IdentityOrigin origin = IdentityOrigin::kNone;
  std::string from;  // host path of the file or udev record it was read from
  std::string text;  // the text read there
  std::string kept;  // as the storage identification record carries it ("03", "0012ABCD", "SanDisk")
};

struct IdentityExplanation {
  bool asked = false;        // the card's identification was read
  std::string bus;           // "mmc", "usb", "memstick" as sysfs places the disk, else udev's ID_BUS
  bool busFromUdev = false;  // bus is udev's ID_BUS: sysfs places the disk on no card bus
  std::string disk;          // host path of the disk's sysfs folder; "" when sysfs does not know it
  IdentityPart manufacturer;
  IdentityPart serial;
};

struct CardExplanation {
  SerialExplanation serial;
  IdentityExplanation identity;
};

// The explanations of the mounts of one reading of the mount table, kept small: what a
// line of the table says (source, mount point, type, device numbers) is not held, but
// read again from the table's text, which the source keeps anyway, when the explanations
// are given out one at a time in the table's order. What is held is what the source
// decided: a table of a million mounts costs a few tens of bytes a mount beside its text.
class MountExplanations {
 public:
  // Starts over for the mounts of text, as ForEachMount hands them over.
  void Start(std::shared_ptr<const std::string> text);
  // The next mount's reasons (its rule and what the rule looked at); what the line says
  // is taken from the text.
  void Add(const MountExplanation &why);
  // The mount at earlier is hidden by the one at later on its folder: the rules that would
  // exclude it anyway come first.
  void Hide(std::size_t earlier, std::size_t later, const std::string &laterSource);
  // The card's name, made unique, for the mount at that place.
  void NameCard(std::size_t mount, const std::string &name);

  std::size_t size() const { return verdicts_.size(); }
  bool empty() const { return verdicts_.empty(); }
  // Each mount's explanation, whole, in the table's order, one at a time.
  void ForEach(const std::function<void(std::size_t index, const MountExplanation &why)> &each) const;
  // One mount's explanation, whole; it reads the text up to that mount.
  MountExplanation operator[](std::size_t index) const;

 private:
  struct Verdict {
    MountRule rule = MountRule::kNoBlockDevice;
    bool below = false;
    std::uint8_t folder = 0;   // 1 + its place in folders_; 0 for none
    std::uint32_t device = 0;  // 1 + its place in devices_; 0 for none
    std::uint32_t card = 0;    // 1 + its place in cards_; 0 for none
    std::size_t hiddenBy = 0;
  };
  struct DeviceReasons {
    std::string disk, bus, busFrom;
  };
  std::shared_ptr<const std::string> text_;
  std::vector<Verdict> verdicts_;
  std::vector<std::string> folders_;  // the few system and media folders the rules name
  std::vector<DeviceReasons> devices_;
  std::map<std::string, std::uint32_t> deviceAt_;  // a device's reasons, joined: its place in devices_
  std::vector<std::string> cards_;
  std::map<std::size_t, std::string> hiddenBySources_;  // by the place of the hidden mount
};

struct Explanation {
  MountExplanations mounts;                      // of the last reading of the mount table, in its order
  std::map<std::string, CardExplanation> cards;  // by card name, as last read
};

// Calls fill with the source's record when a record is being filled; does nothing else.
void Explain(const std::function<void(Explanation &)> &fill);

// What the source recorded since the record was started; call it once recording ends.
Explanation TakeExplanation();

// Clears what the source recorded about a card, so that what follows is what its next
// reading decides.
void ForgetCardExplanation(const std::string &card);

}  // namespace platform::linux_source
