// The handle table, the last error, heap blocks and the storage identification protocol.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>

#include "platform/storage/card_source.h"
#include "platform/storage_api.h"
#include "tests/support/scripted_card_source.h"

namespace {

using test_support::OpenExisting;

using test_support::InstallScriptedCardSource;
using test_support::MakeStorageIdRecord;
using test_support::ScriptedCard;
using test_support::TempFolder;

class HandleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto &source = InstallScriptedCardSource();
    folder.File("file.txt", "hello");
    source.cards.push_back(ScriptedCard{{"SD", folder.path().string(), false},
                                        0x1234ABCD,
                                        std::nullopt,
                                        false,
                                        test_support::RecordDriver(MakeStorageIdRecord(0, "03", "0012ABCD"))});
    baseline = platform::OpenStorageHandleCount();
  }
  void TearDown() override { EXPECT_EQ(platform::OpenStorageHandleCount(), baseline); }

  TempFolder folder;
  std::size_t baseline = 0;
};

// Every call refuses a handle that is not open or not of its kind, and the refused
// handle stays usable by the call it belongs to.
TEST_F(HandleTest, WrongClosedAndUnknownHandlesAreRefused) {
  WIN32_FIND_DATAW data{};
  HANDLE enumeration = FindFirstFlashCard(&data);
  HANDLE listing = FindFirstFileW(u"\\SD\\*.*", &data);
  HANDLE file = OpenExisting(u"\\SD\\file.txt");
  HANDLE volume = OpenExisting(u"\\SD\\Vol:");
  ASSERT_NE(enumeration, INVALID_HANDLE_VALUE);
  ASSERT_NE(listing, INVALID_HANDLE_VALUE);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ASSERT_NE(volume, INVALID_HANDLE_VALUE);

  HANDLE closedFile = OpenExisting(u"\\SD\\file.txt");
  ASSERT_EQ(CloseHandle(closedFile), TRUE);
  HANDLE bogus[] = {INVALID_HANDLE_VALUE, nullptr, closedFile, reinterpret_cast<HANDLE>(std::intptr_t{0x7777777})};

  BY_HANDLE_FILE_INFORMATION info{};
  BYTE out[64];
  DWORD returned = 0;
  auto expectRefused = [](BOOL result) {
    EXPECT_EQ(result, FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  };
  for (HANDLE wrong : {file, volume}) {
    expectRefused(FindNextFlashCard(wrong, &data));
    expectRefused(FindNextFileW(wrong, &data));
    expectRefused(FindClose(wrong));
  }
  for (HANDLE wrong : {enumeration, listing, volume}) expectRefused(GetFileInformationByHandle(wrong, &info));
  for (HANDLE wrong : {enumeration, listing, file}) {
    expectRefused(DeviceIoControl(wrong, IOCTL_DISK_GET_STORAGEID, nullptr, 0, out, sizeof out, &returned, nullptr));
  }
  for (HANDLE wrong : {enumeration, listing}) expectRefused(CloseHandle(wrong));
  expectRefused(FindNextFileW(enumeration, &data));
  expectRefused(FindNextFlashCard(listing, &data));
  for (HANDLE wrong : bogus) {
    expectRefused(FindNextFlashCard(wrong, &data));
    expectRefused(FindNextFileW(wrong, &data));
    expectRefused(FindClose(wrong));
    expectRefused(CloseHandle(wrong));
    expectRefused(GetFileInformationByHandle(wrong, &info));
    expectRefused(DeviceIoControl(wrong, IOCTL_DISK_GET_STORAGEID, nullptr, 0, out, sizeof out, &returned, nullptr));
  }

  // Still open and working after all of that.
  EXPECT_EQ(GetFileInformationByHandle(file, &info), TRUE);
  EXPECT_EQ(DeviceIoControl(volume, IOCTL_DISK_GET_STORAGEID, nullptr, 0, out, sizeof out, &returned, nullptr), TRUE);
  EXPECT_EQ(FindClose(enumeration), TRUE);
  EXPECT_EQ(FindClose(listing), TRUE);
  EXPECT_EQ(CloseHandle(file), TRUE);
  EXPECT_EQ(CloseHandle(volume), TRUE);
  expectRefused(CloseHandle(file));  // closed twice
  expectRefused(FindClose(listing));
}

TEST_F(HandleTest, HandlesAreNeverReused) {
  HANDLE first = OpenExisting(u"\\SD\\file.txt");
  ASSERT_EQ(CloseHandle(first), TRUE);
  HANDLE second = OpenExisting(u"\\SD\\file.txt");
  EXPECT_NE(second, first);
  BY_HANDLE_FILE_INFORMATION info{};
  EXPECT_EQ(GetFileInformationByHandle(first, &info), FALSE);
  EXPECT_EQ(CloseHandle(second), TRUE);
}

// A closed handle's number stays refused when the room of its object serves a handle of
// another kind opened after it, and the new handle answers as its own kind.
TEST_F(HandleTest, AClosedHandleStaysRefusedWhenItsRoomServesAnotherKind) {
  WIN32_FIND_DATAW data{};
  BY_HANDLE_FILE_INFORMATION info{};
  auto openListing = [&data] { return FindFirstFileW(u"\\SD\\*.*", &data); };
  auto openFile = [] { return OpenExisting(u"\\SD\\file.txt"); };
  auto closeListing = [](HANDLE handle) { return FindClose(handle); };
  auto closeFile = [](HANDLE handle) { return CloseHandle(handle); };
  struct Case {
    const char *what;
    std::function<HANDLE()> openFirst;
    std::function<BOOL(HANDLE)> closeFirst;
    std::function<HANDLE()> openSecond;
    std::function<BOOL(HANDLE)> closeSecond;
    bool secondIsFile;
  };
  const Case cases[] = {
      {"a listing, then a file", openListing, closeListing, openFile, closeFile, true},
      {"a file, then a listing", openFile, closeFile, openListing, closeListing, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    HANDLE first = c.openFirst();
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    ASSERT_EQ(c.closeFirst(first), TRUE);
    HANDLE second = c.openSecond();
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileInformationByHandle(first, &info), FALSE);
    EXPECT_EQ(FindNextFileW(first, &data), FALSE);
    EXPECT_EQ(c.closeFirst(first), FALSE);
    EXPECT_EQ(GetFileInformationByHandle(second, &info), c.secondIsFile ? TRUE : FALSE);
    if (c.secondIsFile) {
      EXPECT_EQ(info.nFileSizeLow, 5u);
    }
    EXPECT_EQ(c.closeSecond(second), TRUE);
  }
}

TEST(LastError, BelongsToTheCallingThread) {
  SetLastError(ERROR_INVALID_NAME);
  DWORD seenByOther = 1;
  std::thread other([&] {
    seenByOther = GetLastError();
    SetLastError(ERROR_NOT_READY);
  });
  other.join();
  EXPECT_EQ(seenByOther, ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

TEST(HeapBlocks, AllocateZeroedAndRelease) {
  std::size_t before = platform::LiveHeapBlockCount();
  auto *block = static_cast<BYTE *>(LocalAlloc(LPTR, 300));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(platform::LiveHeapBlockCount(), before + 1);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(block[i], 0) << i;
  HLOCAL empty = LocalAlloc(LMEM_FIXED, 0);
  EXPECT_NE(empty, nullptr);
  EXPECT_EQ(LocalFree(empty), nullptr);
  EXPECT_EQ(LocalFree(block), nullptr);
  EXPECT_EQ(platform::LiveHeapBlockCount(), before);
  EXPECT_EQ(LocalFree(nullptr), nullptr);
}

TEST(HeapBlocks, ForeignAndReleasedPointersAreRefused) {
  int local = 0;
  EXPECT_EQ(LocalFree(&local), &local);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  HLOCAL block = LocalAlloc(LMEM_FIXED, 16);
  ASSERT_EQ(LocalFree(block), nullptr);
  EXPECT_EQ(LocalFree(block), block);  // a second release is refused, not a double free
}

// The two-step answer over records of several sizes and output blocks of several sizes.
TEST(StorageIdProtocol, AnswersByTheSizeOfTheOutputBlock) {
  struct Case {
    std::size_t recordSize;
    std::size_t outSize;
    BOOL result;
    DWORD error;
    DWORD returned;
    std::size_t copied;  // bytes of the record written into the output
  };
  const Case cases[] = {
      {26, 16, FALSE, ERROR_INSUFFICIENT_BUFFER, 0, 16},  // header only: size of the record
      {26, 25, FALSE, ERROR_INSUFFICIENT_BUFFER, 0, 16},
      {26, 26, TRUE, ERROR_SUCCESS, 26, 26},
      {26, 100, TRUE, ERROR_SUCCESS, 26, 26},
      {16, 16, TRUE, ERROR_SUCCESS, 16, 16},            // a bare header succeeds at once
      {26, 8, FALSE, ERROR_INSUFFICIENT_BUFFER, 0, 8},  // never past the caller's block
      {26, 0, FALSE, ERROR_INSUFFICIENT_BUFFER, 0, 0},
  };
  for (const Case &c : cases) {
    std::vector<BYTE> record = c.recordSize == 16
                                   ? MakeStorageIdRecord(MANUFACTUREID_INVALID | SERIALNUM_INVALID, "", "")
                                   : MakeStorageIdRecord(0, "03", std::string(c.recordSize - 18, '7'));
    ASSERT_EQ(record.size(), c.recordSize);
    std::vector<BYTE> out(c.outSize + 4, 0xEE);  // 4 guard bytes
    platform::DriverAnswer answer = platform::AnswerStorageIdRequest(record, std::span<BYTE>(out.data(), c.outSize));
    SCOPED_TRACE(::testing::Message() << "record " << c.recordSize << ", out " << c.outSize);
    EXPECT_EQ(answer.result, c.result);
    if (c.result == FALSE) {
      EXPECT_EQ(answer.lastError, c.error);
    }
    EXPECT_EQ(answer.returned, c.returned);
    EXPECT_EQ(std::memcmp(out.data(), record.data(), c.copied), 0);
    for (std::size_t i = c.copied; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << i;
  }
}

TEST_F(HandleTest, DeviceRequestGoesThroughTheTwoSteps) {
  HANDLE volume = OpenExisting(u"\\SD\\Vol:");
  ASSERT_NE(volume, INVALID_HANDLE_VALUE);
  STORAGE_IDENTIFICATION header{};
  DWORD returned = 77;
  EXPECT_EQ(DeviceIoControl(volume, IOCTL_DISK_GET_STORAGEID, nullptr, 0, &header, sizeof header, &returned, nullptr),
            FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  ASSERT_EQ(header.dwSize, 26u);
  std::vector<BYTE> block(header.dwSize);
  EXPECT_NE(
      DeviceIoControl(volume, IOCTL_DISK_GET_STORAGEID, nullptr, 0, block.data(), header.dwSize, &returned, nullptr),
      FALSE);
  EXPECT_EQ(returned, header.dwSize);
  EXPECT_EQ(std::string(block.begin() + 16, block.end()), "030012ABCD");
  EXPECT_EQ(CloseHandle(volume), TRUE);
}

TEST_F(HandleTest, DeviceRequestAnswersOfTheDriverPassThroughBounded) {
  auto &source = InstallScriptedCardSource();
  source.cards.push_back(ScriptedCard{{"Plain", folder.path().string(), false}, 1, std::nullopt, false, nullptr});
  source.cards.push_back(
      ScriptedCard{{"Liar", folder.path().string(), false}, 1, std::nullopt, false, [](DWORD, std::span<BYTE>) {
                     return platform::DriverAnswer{TRUE, 0, 5000};
                   }});
  BYTE out[16];
  DWORD returned = 0;
  HANDLE plain = OpenExisting(u"\\Plain\\Vol:");
  ASSERT_NE(plain, INVALID_HANDLE_VALUE);
  EXPECT_EQ(DeviceIoControl(plain, IOCTL_DISK_GET_STORAGEID, nullptr, 0, out, sizeof out, &returned, nullptr), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  HANDLE liar = OpenExisting(u"\\Liar\\Vol:");
  ASSERT_NE(liar, INVALID_HANDLE_VALUE);
  EXPECT_EQ(DeviceIoControl(liar, IOCTL_DISK_GET_STORAGEID, nullptr, 0, out, sizeof out, &returned, nullptr), TRUE);
  EXPECT_EQ(returned, sizeof out);  // never more than the caller's block
  EXPECT_EQ(CloseHandle(plain), TRUE);
  EXPECT_EQ(CloseHandle(liar), TRUE);
}

}  // namespace
