// The identity texts of an SD or MMC card and of a USB device, as the Linux source
// reads them from sysfs, for the tests of the identification record.
#pragma once

#include <string>
#include <utility>

#include "platform/linux/storage_id_record.h"

namespace linux_test {

// A card on the mmc bus with its device/manfid and device/serial texts.
inline platform::linux_source::IdentityTexts MmcTexts(std::string manfid, std::string serial) {
  platform::linux_source::IdentityTexts texts;
  texts.mmc = true;
  texts.mmcManfid = std::move(manfid);
  texts.mmcSerial = std::move(serial);
  return texts;
}

// A device on a USB bus with its manufacturer and serial texts.
inline platform::linux_source::IdentityTexts UsbTexts(std::string manufacturer, std::string serial) {
  platform::linux_source::IdentityTexts texts;
  texts.usb = true;
  texts.usbManufacturer = std::move(manufacturer);
  texts.usbSerial = std::move(serial);
  return texts;
}

}  // namespace linux_test
