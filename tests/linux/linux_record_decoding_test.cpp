// The records the Linux source builds read as intended by the program's decoder: an SD
// card's identifiers as numbers, a USB device's as the texts it gives.
#include <gtest/gtest.h>

#include "cardinfo/storage_id_decoder.h"
#include "platform/base/wide_text.h"
#include "platform/linux/storage_id_record.h"
#include "tests/linux/identity_texts.h"

namespace {

using namespace platform::linux_source;

int Lookup(UINT number, WCHAR *buffer, int capacity) {
  std::u16string text = number == 10 ? u"None" : number == 103 ? u"SanDisk" : u"";
  int count = std::min(static_cast<int>(text.size()), capacity - 1);
  std::copy(text.begin(), text.begin() + count, buffer);
  buffer[count] = 0;
  return count;
}

TEST(LinuxStorageIdRecord, DecodesToTheDeviceIdentifiers) {
  struct Case {
    IdentityTexts texts;
    std::string manufacturer;
    std::string cardId;
  };
  auto mmc = linux_test::MmcTexts;
  auto usb = linux_test::UsbTexts;
  const Case cases[] = {
      {mmc("0x000003\n", "0x0012abcd\n"), "3-SanDisk", "1223629"},
      {mmc("0x00001c", "0xffffffff"), "28", "4294967295"},
      {usb("HP", "A1B2"), "HP", "A1B2"},  // would read as numbers were they not kept texts
      {usb("03", "0012ABCD"), "03", "0012ABCD"},
      {usb("Kingston", "4C530001230101111384"), "Kingston", "4C530001230101111384"},
      {usb("", "12345"), "None", "12345"},
      {usb("Generic", ""), "Generic", "None"},
      {usb(std::string(40, 'v'), std::string(40, 's')), std::string(30, 'v'), std::string(30, 's')},
      // The system's UTF-8 reaches the window as the same characters.
      {usb("\xc3\x9c"
           "bertr\xc3\xa4ger GmbH",
           "\xe2\x82\xac-5"),
       "\xc3\x9c"
       "bertr\xc3\xa4ger GmbH",
       "\xe2\x82\xac-5"},
      {usb("Caf\xc3\xa9 \xe4\xb8\xad",
           "\xff\xfe"
           "AB"),
       "Caf\xc3\xa9 ?", "??AB"},
  };
  for (const Case &c : cases) {
    std::optional<CardIdentity> identity = IdentityOf(c.texts);
    ASSERT_TRUE(identity) << c.manufacturer;
    std::vector<BYTE> record = BuildStorageIdRecord(*identity);
    WCHAR manufacturer[kIdTextSize] = {};
    WCHAR cardId[kIdTextSize] = {};
    DecodeStorageId(record.data(), static_cast<DWORD>(record.size()), Lookup, manufacturer, cardId);
    EXPECT_EQ(WideToBytes(manufacturer), c.manufacturer);
    EXPECT_EQ(WideToBytes(cardId), c.cardId);
  }
}

}  // namespace
