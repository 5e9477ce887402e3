// The storage identification record of a card, built from the texts its sysfs folders
// and its udev database entry hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/win_types.h"
#include "platform/linux/linux_explanation.h"
#include "platform/linux/sysfs_device.h"
#include "platform/linux/udev_database.h"

namespace platform::linux_source {

// What a card's identity is read from: its sysfs identity files and its udev entry.
struct IdentityTexts : IdentityFiles {
  bool mmc = false;     // the card sits on the kernel's mmc bus
  bool usb = false;     // the device sits on a USB bus
  UdevProperties udev;  // ID_BUS, ID_VENDOR, ID_SERIAL_SHORT, ...
};

// The number of a sysfs hex text ("0x0012abcd", "12ab"), when it is one and fits.
std::optional<std::uint32_t> ParseSysfsHex(std::string_view text);

// The manufacturer ID and serial number as the record carries them; empty when the
// device does not have it.
struct CardIdentity {
  std::string manufacturer;
  std::string serial;
  bool numbers = false;  // the identifiers are hex digits, to be read as numbers
};

// An mmc card: the manufacturer ID as two upper-case hex digits ("03"), the serial as
// eight ("0012ABCD"). A USB device: its vendor and serial texts, from udev first, then
// sysfs. Nothing for any other device, or one that has neither identifier.
// sources, when given, learns where each identifier that is present was taken from.
struct IdentitySources {
  IdentityOrigin manufacturer = IdentityOrigin::kNone;
  IdentityOrigin serial = IdentityOrigin::kNone;
};
std::optional<CardIdentity> IdentityOf(const IdentityTexts &texts, IdentitySources *sources = nullptr);

// Header, then the manufacturer ID and the serial number, each present one flagged valid
// and each absent one flagged invalid with offset 0; each is converted from UTF-8 to
// Windows-1252 ("?" for what that code page lacks) and kept to its first 30 bytes,
// as many as are ever shown. Identifiers that are texts stay texts for the reader, which
// takes a manufacturer ID of two bytes and a serial number of up to ten as hex digits:
// NUL bytes follow such a text (a two-byte vendor "HP" is stored as "HP\0", a serial
// "A1B2" as "A1B2" and seven NUL bytes).
std::vector<BYTE> BuildStorageIdRecord(const CardIdentity &identity);

}  // namespace platform::linux_source
