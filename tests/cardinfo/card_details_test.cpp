#include "cardinfo/card_details.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "cardinfo/app_values.h"
#include "cardinfo/card_list.h"
#include "platform/storage/card_source.h"
#include "platform/storage_api.h"
#include "resources/resource_ids.h"
#include "tests/support/dialog_fixture.h"

namespace program_test {

using test_support::kValueFields;
using test_support::Wide;
namespace {

using platform::DriverAnswer;
using test_support::Driver;
using test_support::MakeStorageIdRecord;
using test_support::RecordDriver;

// A SanDisk card with the serial number 0012ABCD: 16 + 2 + 8 bytes.
const std::vector<BYTE> kRecord = MakeStorageIdRecord(0, "03", "0012ABCD");
constexpr DWORD kRecordSize = 26;

void WriteSize(std::span<BYTE> out, DWORD size) {
  if (out.size() >= sizeof size) std::memcpy(out.data(), &size, sizeof size);
}

// Answers the header-only request as given, filling dwSize as the driver would. The
// platform sets the last error only for a result of 0, so a driver answering with
// another value leaves its error itself.
Driver HeaderAnswer(DriverAnswer answer, DWORD reportedSize) {
  return [=](DWORD, std::span<BYTE> out) {
    WriteSize(out, reportedSize);
    if (answer.result != FALSE) SetLastError(answer.lastError);
    return answer;
  };
}

// Answers the header-only request by the protocol and the request for the whole record
// as given (with the record written into the block as far as it fits).
Driver RecordAnswer(DriverAnswer answer) {
  return [=](DWORD code, std::span<BYTE> out) {
    DriverAnswer protocol = platform::AnswerStorageIdRequest(kRecord, out);
    if (out.size() < kRecord.size()) return protocol;
    (void)code;
    return answer;
  };
}

struct Fields {
  std::u16string capacity, free, serial, manufacturer, cardId;
};
bool operator==(const Fields &a, const Fields &b) {
  return a.capacity == b.capacity && a.free == b.free && a.serial == b.serial && a.manufacturer == b.manufacturer &&
         a.cardId == b.cardId;
}
std::ostream &operator<<(std::ostream &out, const Fields &f) {
  auto narrow = [](const std::u16string &text) { return std::string(text.begin(), text.end()); };
  return out << "{" << narrow(f.capacity) << " | " << narrow(f.free) << " | " << narrow(f.serial) << " | "
             << narrow(f.manufacturer) << " | " << narrow(f.cardId) << "}";
}

const Fields kAllFive{u"2.00 GB", u"512.00 KB", u"1234-ABCD", u"3-SanDisk", u"1223629"};
const Fields kStoppedAtTheRequest{u"2.00 GB", u"512.00 KB", u"1234-ABCD", u"", u""};

struct DetailsCase {
  const char *label;
  Driver driver;
  Fields fields;
  int result;
  std::vector<std::size_t> requestSizes;  // the output size of each storage request, in order
  BYTE german = 0;
  bool withFile = true;
  bool freeSpaceFails = false;
};
void PrintTo(const DetailsCase &c, std::ostream *out) {
  *out << c.label;
}

class DetailsFixture : public test_support::QuietDialogFixture {
 protected:
  Fields Shown() const {
    return {Field(IDC_CAPACITY), Field(IDC_FREE), Field(IDC_VOLUME_SERIAL), Field(IDC_MANUFACTURER),
            Field(IDC_CARD_ID)};
  }
};

class CardDetailsTest : public DetailsFixture, public ::testing::WithParamInterface<DetailsCase> {};

TEST_P(CardDetailsTest, WritesTheFieldsUpToWhereTheQueryStops) {
  const DetailsCase &c = GetParam();
  std::vector<std::size_t> sizes;
  test_support::ScriptedCard &card = AddCard("SD Card", "sd");
  card.serial = 0x1234ABCD;
  card.freeSpace = platform::FreeSpace{524288, 2147483648};
  card.freeSpaceFails = c.freeSpaceFails;
  if (c.driver) {
    card.driver = [&sizes, driver = c.driver](DWORD code, std::span<BYTE> out) {
      EXPECT_EQ(code, IOCTL_DISK_GET_STORAGEID);
      sizes.push_back(out.size());
      return driver(code, out);
    };
  }
  if (c.withFile) temp_.File("sd/DCIM/100MEDIA/photo.jpg");
  UseGerman = c.german;
  ASSERT_EQ(FillCardList(dialog_), 1);

  EXPECT_EQ(ShowCardDetails(0, dialog_), c.result);
  EXPECT_EQ(Shown(), c.fields);
  if (c.driver) {
    EXPECT_EQ(sizes, c.requestSizes);
  }
  ExpectNothingLeftOpen();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, CardDetailsTest,
    ::testing::Values(
        DetailsCase{"Complete", RecordDriver(kRecord), kAllFive, 1, {16, kRecordSize}},
        DetailsCase{"DriverWithoutTheRequest", Driver{}, kStoppedAtTheRequest, 0, {}},
        DetailsCase{"HeaderRequestReturnsOne",
                    HeaderAnswer({TRUE, ERROR_SUCCESS, 16}, kRecordSize),
                    kStoppedAtTheRequest,
                    0,
                    {16}},
        DetailsCase{"HeaderRequestFailsWithAnotherError",
                    HeaderAnswer({FALSE, ERROR_GEN_FAILURE, 0}, kRecordSize),
                    kStoppedAtTheRequest,
                    0,
                    {16}},
        DetailsCase{"HeaderRequestReturnsTwoWithAnotherError",
                    HeaderAnswer({2, ERROR_GEN_FAILURE, 0}, kRecordSize),
                    kStoppedAtTheRequest,
                    0,
                    {16}},
        DetailsCase{"HeaderRequestReturnsTwoWithInsufficientBuffer",
                    [](DWORD code, std::span<BYTE> out) {
                      if (out.size() >= kRecordSize) return RecordDriver(kRecord)(code, out);
                      return HeaderAnswer({2, ERROR_INSUFFICIENT_BUFFER, 0}, kRecordSize)(code, out);
                    },
                    kAllFive,
                    1,
                    {16, kRecordSize}},
        DetailsCase{"SizeBelowTheHeader",
                    HeaderAnswer({FALSE, ERROR_INSUFFICIENT_BUFFER, 0}, 8),
                    kStoppedAtTheRequest,
                    0,
                    {16}},
        DetailsCase{"InsufficientBufferWithoutSize",
                    [](DWORD, std::span<BYTE>) {
                      return DriverAnswer{FALSE, ERROR_INSUFFICIENT_BUFFER, 0};
                    },
                    kStoppedAtTheRequest,
                    0,
                    {16}},
        DetailsCase{"RecordRequestReturnsZero",
                    RecordAnswer({FALSE, ERROR_GEN_FAILURE, kRecordSize}),
                    kStoppedAtTheRequest,
                    0,
                    {16, kRecordSize}},
        DetailsCase{"RecordRequestReturnsAnyNonzero",
                    RecordAnswer({7, ERROR_SUCCESS, kRecordSize}),
                    kAllFive,
                    1,
                    {16, kRecordSize}},
        DetailsCase{"ReturnedLengthShorter",
                    RecordAnswer({TRUE, ERROR_SUCCESS, kRecordSize - 1}),
                    kStoppedAtTheRequest,
                    0,
                    {16, kRecordSize}},
        DetailsCase{
            "RecordOfExactlyTheHeader", RecordDriver(MakeStorageIdRecord(0, "", "")), kStoppedAtTheRequest, 0, {16}},
        DetailsCase{"BothIdentifiersInvalid",
                    RecordDriver(MakeStorageIdRecord(MANUFACTUREID_INVALID | SERIALNUM_INVALID, "03", "0012ABCD")),
                    {u"2.00 GB", u"512.00 KB", u"1234-ABCD", u"None", u"None"},
                    1,
                    {16, kRecordSize}},
        DetailsCase{"BothIdentifiersInvalidGerman",
                    RecordDriver(MakeStorageIdRecord(MANUFACTUREID_INVALID | SERIALNUM_INVALID, "03", "0012ABCD")),
                    {u"2.00 GB", u"512.00 KB", u"1234-ABCD", u"Kein", u"Kein"},
                    1,
                    {16, kRecordSize},
                    1},
        DetailsCase{"CardWithoutAnyFile",
                    RecordDriver(kRecord),
                    {u"2.00 GB", u"512.00 KB", u"", u"3-SanDisk", u"1223629"},
                    1,
                    {16, kRecordSize},
                    0,
                    false},
        DetailsCase{"FreeSpaceQueryFails",
                    RecordDriver(kRecord),
                    {u"", u"", u"1234-ABCD", u"3-SanDisk", u"1223629"},
                    1,
                    {16, kRecordSize},
                    0,
                    true,
                    true}),
    [](const ::testing::TestParamInfo<DetailsCase> &testCase) { return std::string(testCase.param.label); });

class CardDetailsStopTest : public DetailsFixture {};

// The fields are written one by one as their texts become known: by the time the driver
// is asked, the capacity and serial texts are already on screen.
TEST_F(CardDetailsStopTest, FieldsAreWrittenBeforeTheDriverIsAsked) {
  test_support::ScriptedCard &card = AddCard("SD Card", "sd");
  card.serial = 0x1234ABCD;
  card.freeSpace = platform::FreeSpace{524288, 2147483648};
  Fields atRequest;
  card.driver = [&](DWORD code, std::span<BYTE> out) {
    if (out.size() == 16) atRequest = Shown();
    return RecordDriver(kRecord)(code, out);
  };
  temp_.File("sd/photo.jpg");
  ASSERT_EQ(FillCardList(dialog_), 1);

  ASSERT_EQ(ShowCardDetails(0, dialog_), 1);
  EXPECT_EQ(atRequest, kStoppedAtTheRequest);
}

// Entries that name no volume end the display before any field is written: the
// placeholder (also when a system volume bears its name), a card removed since the list
// was filled, and names whose volume path
// would pass the platform's limit of 259 characters (so they are never cut short into
// the name of another card).
TEST_F(CardDetailsStopTest, NoFieldWrittenWhenTheEntryNamesNoVolume) {
  struct Stop {
    const char *label;
    std::vector<std::string> cards;
    BYTE german;
    std::string shown;         // the entry displayed
    bool removedAfterListing;  // the card goes between the listing and the display
    bool putIntoList;          // the entry is added to the list as it stands
    bool systemCards;          // the cards carry the running system: never listed, never opened
  };
  const std::string atLimit(253, 'c');  // "\" + 253 + "\Vol:" = 259 characters
  const std::vector<Stop> stops = {
      {"placeholder", {}, 0, "None", false, false, false},
      {"German placeholder", {}, 1, "Kein", false, false, false},
      {"placeholder beside a system volume of that name", {"None"}, 0, "None", false, false, true},
      {"German placeholder beside a system volume of that name", {"Kein", "None"}, 1, "Kein", false, false, true},
      {"card removed after listing", {"SD Card"}, 0, "SD Card", true, false, false},
      {"volume path one past the limit", {atLimit, atLimit + "c"}, 0, atLimit + "c", false, false, false},
      {"entry longer than any path", {atLimit}, 0, atLimit + std::string(40, 'c'), false, true, false},
  };
  for (const Stop &stop : stops) {
    SCOPED_TRACE(stop.label);
    source_->cards.clear();
    int folder = 0;
    for (const std::string &name : stop.cards) {
      std::string folderName = "stop" + std::to_string(folder++);
      test_support::ScriptedCard &card = AddCard(name, folderName);
      card.serial = 0x1234ABCD;
      card.freeSpace = platform::FreeSpace{524288, 2147483648};
      card.driver = RecordDriver(kRecord);
      card.entry.system = stop.systemCards;
      temp_.File(folderName + "/photo.jpg");
      // What a volume path cut at the limit would name instead: "\<name>\Vol".
      temp_.File(folderName + "/Vol");
    }
    UseGerman = stop.german;
    FillCardList(dialog_);
    if (stop.removedAfterListing) source_->cards.clear();
    std::u16string shown = Wide(stop.shown);
    if (stop.putIntoList) {
      SendMessageW(GetDlgItem(dialog_, IDC_CARD_LIST), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str()));
    }
    std::vector<std::u16string> entries = ListEntries();
    int position = -1;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i] == shown) position = static_cast<int>(i);
    }
    ASSERT_GE(position, 0);

    EXPECT_EQ(ShowCardDetails(position, dialog_), 0);
    EXPECT_EQ(Shown(), (Fields{}));
    ExpectNothingLeftOpen();
  }
}

// A name just inside the limit is shown whole, and a card whose name starts like a
// shorter card's shows its own facts, not the shorter one's.
TEST_F(CardDetailsStopTest, LongNamesShowTheirOwnCard) {
  const std::string atLimit = "Card " + std::string(248, 'x');  // volume path of 259 characters
  const std::string prefix = atLimit.substr(0, 19);
  test_support::ScriptedCard &shortCard = AddCard(prefix, "short");
  shortCard.serial = 0x11112222;
  shortCard.freeSpace = platform::FreeSpace{1024, 1048576};
  temp_.File("short/a");
  test_support::ScriptedCard &longCard = AddCard(atLimit, "long");
  longCard.serial = 0x1234ABCD;
  longCard.freeSpace = platform::FreeSpace{524288, 2147483648};
  longCard.driver = RecordDriver(kRecord);
  temp_.File("long/a");
  ASSERT_EQ(FillCardList(dialog_), 2);
  ASSERT_EQ(ListEntries(), (std::vector<std::u16string>{Wide(prefix), Wide(atLimit)}));

  EXPECT_EQ(ShowCardDetails(1, dialog_), 1);
  EXPECT_EQ(Shown(), kAllFive);
  ExpectNothingLeftOpen();
}

// A dialog without its card list names no card: the display ends before any field is
// written, even right after a card was shown from the same place through another dialog.
TEST_F(CardDetailsStopTest, NoFieldWrittenWithoutTheCardList) {
  test_support::ScriptedCard &card = AddCard("SD Card", "sd");
  card.serial = 0x1234ABCD;
  card.freeSpace = platform::FreeSpace{524288, 2147483648};
  card.driver = RecordDriver(kRecord);
  temp_.File("sd/photo.jpg");
  HWND listed = NewDialog();
  ASSERT_NE(listed, nullptr);
  ASSERT_EQ(FillCardList(listed), 1);
  DestroyWindow(GetDlgItem(dialog_, IDC_CARD_LIST));
  ASSERT_EQ(GetDlgItem(dialog_, IDC_CARD_LIST), nullptr);

  int shown = ShowCardDetails(0, listed);
  int unlisted = ShowCardDetails(0, dialog_);
  DestroyWindow(listed);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(unlisted, 0);
  EXPECT_EQ(Shown(), (Fields{}));
  ExpectNothingLeftOpen();
}

}  // namespace
}  // namespace program_test
