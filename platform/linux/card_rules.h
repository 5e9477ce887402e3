// What counts as a storage card among a system's mounts, which cards carry the running
// system, and what the cards are called.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/linux_explanation.h"

namespace platform::linux_source {

// What the card rules look at in a mount.
struct MountTraits {
  std::string_view target;   // the mount point in the system's name space
  bool pseudo = false;       // a pseudo or network file system
  bool blockDevice = false;  // backed by a block device that sysfs knows
  bool removable = false;    // the device's disk is removable
  bool onCardBus = false;    // the disk sits on the mmc, usb or memstick bus
  bool network = false;      // of the pseudo ones, a network file system
};

// A mounted file system on removable media: its disk is removable or sits on a card
// bus, or it is mounted below the desktop's removable-media folders (/media/...,
// /run/media/...). Pseudo and network file systems never are.
bool IsCard(const MountTraits &traits);

// The rule by which IsCard decides: one of the three card rules when it is a card, else
// the pseudo or network file system, no block device, or not removable and not on a card
// bus.
MountRule CardRuleOf(const MountTraits &traits);

// The removable-media folder a mount point lies below: "/media" or "/run/media".
std::optional<std::string_view> MediaFolderOf(std::string_view target);

// Mounts that carry the running system: /, /boot (and below), /efi, /usr (and below),
// /var (and below), /home, /opt, /srv, /etc, /root, /nix.
bool CarriesRunningSystem(std::string_view target);

// The system folder that makes a mount carry the running system: the one it is mounted
// on, or the one it lies below (below true).
struct SystemFolder {
  std::string_view folder;
  bool below = false;
};
std::optional<SystemFolder> RunningSystemFolder(std::string_view target);

// The card's name before it is made unique: the last component of its mount point (of
// its source for "/", else "root"), with every backslash, which would split a path of
// the name space, turned into U+2216 SET MINUS, and every control character (C0, DEL,
// C1), which would act on a list's layout, into U+FFFD: stand-ins that the common
// desktop fonts draw.
std::string BaseCardName(std::string_view target, std::string_view source);
// The same, written into name (which it empties first).
void BaseCardNameInto(std::string &name, std::string_view target, std::string_view source);

// The stand-ins, in UTF-8. U+2216 SET MINUS looks like a backslash and is drawn by the
// common desktop fonts (DejaVu Sans, Noto Sans Math); U+FFFD REPLACEMENT CHARACTER
// (DejaVu, Noto) stands for a control character.
inline constexpr std::string_view kBackslashStandIn = "\xE2\x88\x96";
inline constexpr std::string_view kControlStandIn = "\xEF\xBF\xBD";

// Makes names unique, in order: the first of a name keeps it, a later one gets " (2)",
// " (3)", ..., skipping any that another card already has or will have.
std::vector<std::string> UniqueCardNames(const std::vector<std::string> &baseNames);

}  // namespace platform::linux_source
