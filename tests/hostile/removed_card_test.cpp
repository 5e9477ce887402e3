// A card that goes away between the card list and its details, or while its details are
// being read, and drivers that report impossible sizes: the query stops where it meets
// the gap, the fields not reached stay empty, nothing is left open, and the program
// goes on to show the next list and card.
#include <cstring>
#include <filesystem>
#include <functional>

#include "cardinfo/app_values.h"
#include "cardinfo/card_details.h"
#include "cardinfo/card_list.h"
#include "platform/storage_api.h"
#include "platform/window_api.h"
#include "resources/resource_ids.h"
#include "tests/hostile/hostile_tree.h"

namespace hostile_test {
namespace {

namespace fs = std::filesystem;
using test_support::Driver;
using test_support::MakeStorageIdRecord;
using test_support::RecordDriver;

struct Fields {
  std::u16string capacity, free, serial, manufacturer, cardId;
  bool operator==(const Fields &) const = default;
};
void PrintTo(const Fields &f, std::ostream *out) {
  auto narrow = [](const std::u16string &text) { return std::string(text.begin(), text.end()); };
  *out << "{" << narrow(f.capacity) << " | " << narrow(f.free) << " | " << narrow(f.serial) << " | "
       << narrow(f.manufacturer) << " | " << narrow(f.cardId) << "}";
}

const std::vector<BYTE> kRecord = MakeStorageIdRecord(0, "03", "0012ABCD");
const Fields kAllFive{u"2.00 GB", u"512.00 KB", u"CA4D-0001", u"3-SanDisk", u"1223629"};
const Fields kUpToTheSerial{u"2.00 GB", u"512.00 KB", u"CA4D-0001", u"", u""};
const Fields kCapacityOnly{u"2.00 GB", u"512.00 KB", u"", u"", u""};

INT_PTR CALLBACK QuietDialogProc(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG ? 1 : 0;
}

class DetailsTest : public HostileTree {
 protected:
  void SetUp() override {
    AppInstance = GetModuleHandleW(nullptr);
    UseGerman = 0;
    HRSRC resource = FindResourceW(AppInstance, MAKEINTRESOURCEW(IDD_MAIN_EN), RT_DIALOG);
    ASSERT_NE(resource, nullptr);
    dialog_ = CreateDialogIndirectParamW(AppInstance, static_cast<LPCDLGTEMPLATEW>(LoadResource(AppInstance, resource)),
                                         nullptr, QuietDialogProc, 0);
    ASSERT_NE(dialog_, nullptr);
  }
  void TearDown() override {
    if (dialog_ != nullptr) DestroyWindow(dialog_);
    HostileTree::TearDown();
  }

  void AddSdCard(Driver driver = RecordDriver(kRecord)) {
    AddCard("SD Card", "sd", kCardSerial);
    recorder_.cards.back().freeSpace = platform::FreeSpace{524288, 2147483648};
    recorder_.cards.back().driver = std::move(driver);
    temp_.File("sd/DCIM/photo.jpg");
  }

  // The card goes: out of the source's list, and its folder with it (as an unmounted
  // card's mount point no longer holds its files).
  void RemoveSdCard() {
    // Kept aside, not destroyed: the driver that removes its card is still running.
    removed_.push_back(std::move(recorder_.cards));
    recorder_.cards.clear();
    fs::remove_all(temp_.path() / "sd");
  }

  std::u16string Field(int id) const {
    WCHAR text[300] = {};
    GetWindowTextW(GetDlgItem(dialog_, id), text, 300);
    return text;
  }
  Fields Shown() const {
    return {Field(IDC_CAPACITY), Field(IDC_FREE), Field(IDC_VOLUME_SERIAL), Field(IDC_MANUFACTURER),
            Field(IDC_CARD_ID)};
  }

  HWND dialog_ = nullptr;
  std::vector<std::vector<test_support::ScriptedCard>> removed_;
};

TEST_F(DetailsTest, CardRemovedBeforeOrDuringItsDetails) {
  struct Moment {
    const char *label;
    std::function<void()> arm;  // removes the card at that moment
    Fields shown;
  };
  const Moment moments[] = {
      {"between the list and the details", [this] { RemoveSdCard(); }, Fields{}},
      {"while the serial search asks its first file",
       [this] { recorder_.onAsk = [this](const std::string &) { RemoveSdCard(); }; }, kCapacityOnly},
      {"when the driver is asked",
       [this] {
         recorder_.cards.back().driver = [this](DWORD, std::span<BYTE>) {
           RemoveSdCard();
           return platform::DriverAnswer{FALSE, ERROR_NOT_READY, 0};
         };
       },
       kUpToTheSerial},
  };
  for (const Moment &moment : moments) {
    SCOPED_TRACE(moment.label);
    recorder_.cards.clear();
    AddSdCard();
    ASSERT_EQ(FillCardList(dialog_), 1);
    moment.arm();
    EXPECT_EQ(ShowCardDetails(0, dialog_), 0);
    EXPECT_EQ(Shown(), moment.shown);
    EXPECT_EQ(HeldNow(), held_);
    recorder_.onAsk = nullptr;

    // The program goes on: the next list has only the placeholder, whose details are
    // empty; the card back in its slot shows all five facts again.
    EXPECT_EQ(FillCardList(dialog_), 0);
    EXPECT_EQ(ShowCardDetails(0, dialog_), 0);
    EXPECT_EQ(Shown(), Fields{});
    AddSdCard();
    ASSERT_EQ(FillCardList(dialog_), 1);
    EXPECT_EQ(ShowCardDetails(0, dialog_), 1);
    EXPECT_EQ(Shown(), kAllFive);
    EXPECT_EQ(HeldNow(), held_);
  }
}

// Answers the header-only request with a size no record has, then delivers the real
// record: the block is too large to fill (or cannot be had at all), so the query stops
// before the identifiers.
Driver ClaimsSize(DWORD claimed) {
  return [claimed](DWORD, std::span<BYTE> out) {
    if (out.size() == sizeof(STORAGE_IDENTIFICATION)) {
      STORAGE_IDENTIFICATION header{};
      header.dwSize = claimed;
      std::memcpy(out.data(), &header, sizeof header);
      return platform::DriverAnswer{FALSE, ERROR_INSUFFICIENT_BUFFER, 0};
    }
    return platform::AnswerStorageIdRequest(kRecord, out);
  };
}

TEST_F(DetailsTest, DriverClaimingImpossibleSizes) {
  for (DWORD claimed : {DWORD{0xFFFFFFFF}, DWORD{17}, DWORD{0}}) {
    SCOPED_TRACE(claimed);
    recorder_.cards.clear();
    AddSdCard(ClaimsSize(claimed));
    ASSERT_EQ(FillCardList(dialog_), 1);
    EXPECT_EQ(ShowCardDetails(0, dialog_), 0);
    EXPECT_EQ(Shown(), kUpToTheSerial);
    EXPECT_EQ(HeldNow(), held_);
  }
}

}  // namespace
}  // namespace hostile_test
