// The Linux source's part of the --explain record: why each mount of the mount table is a
// storage card or not, and where a card's volume serial and identification came from
// (udev records, libblkid probes, sysfs files). The source writes it where it decides,
// while the storage core's record (platform/storage/card_explanation.h) is being filled.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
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
  std::string folder;        // kBelowMediaFolder: "/media" or "/run/media"; kRunningSystem: the
                             // system folder it is or lies below
  bool below = false;        // kRunningSystem: it lies below folder rather than on it
  std::string disk;          // host path of the disk's sysfs folder, where sysfs knows the device
  std::string bus;           // kCardBus: "mmc", "usb" or "memstick"
  std::string busFrom;       // kCardBus: where the bus was read: the disk's sysfs path, or the
                             // udev record whose ID_BUS names it
  std::size_t hiddenBy = 0;  // kOverMounted: the index of the later mount in mounts
  std::string card;          // the card's name, made unique, for a mount the source reports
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

struct Explanation {
  std::vector<MountExplanation> mounts;          // of the last reading of the mount table, in its order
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
