#include "cardinfo/storage_id_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "cardinfo/app_values.h"
#include "resources/string_table.h"

namespace {

using namespace std::literals;

constexpr WCHAR kGuard = 0xBEEF;
constexpr int kSlack = 8;
constexpr DWORD kWhole = 0xFFFFFFFF;

// A record: the 16-byte header with the given fields, then data from byte 16 on.
std::vector<BYTE> Record(DWORD flags, DWORD manufacturerOffset, DWORD serialOffset, std::string_view data) {
  std::vector<BYTE> record(16);
  const DWORD fields[] = {static_cast<DWORD>(16 + data.size()), flags, manufacturerOffset, serialOffset};
  for (int f = 0; f < 4; ++f) {
    for (int b = 0; b < 4; ++b) record[4 * f + b] = static_cast<BYTE>(fields[f] >> (8 * b));
  }
  record.insert(record.end(), data.begin(), data.end());
  return record;
}

// A record whose manufacturer ID starts at byte 16 with the serial number right after it;
// an empty identifier gets offset 0.
std::vector<BYTE> Ids(DWORD flags, std::string_view manufacturer, std::string_view serial) {
  DWORD m = manufacturer.empty() ? 0 : 16;
  DWORD s = serial.empty() ? 0 : static_cast<DWORD>(16 + manufacturer.size());
  return Record(flags, m, s, std::string(manufacturer) + std::string(serial));
}

std::vector<BYTE> Cut(std::vector<BYTE> record, std::size_t length) {
  record.resize(length);
  return record;
}

// The text in a decoder output buffer; fails the test unless it is terminated within 30
// characters and nothing was written past the buffer.
std::u16string TextOf(const WCHAR *buffer) {
  for (int i = kIdTextSize; i < kIdTextSize + kSlack; ++i) EXPECT_EQ(buffer[i], kGuard) << "written past the text";
  const WCHAR *end = std::find(buffer, buffer + kIdTextSize, WCHAR{0});
  EXPECT_LE(end - buffer, 30) << "text not terminated within 30 characters";
  return std::u16string(buffer, std::min<std::ptrdiff_t>(end - buffer, kIdTextSize));
}

struct Texts {
  std::u16string manufacturer;
  std::u16string cardId;
};

// Decodes the record from a heap block of exactly its size, so that a read past the
// delivered bytes is caught by the address sanitizer.
Texts Decode(const std::vector<BYTE> &record, TextLookup lookup = LoadStringFromTable) {
  auto block = std::make_unique<BYTE[]>(record.size());
  std::copy(record.begin(), record.end(), block.get());
  WCHAR manufacturer[kIdTextSize + kSlack];
  WCHAR cardId[kIdTextSize + kSlack];
  std::fill(std::begin(manufacturer), std::end(manufacturer), kGuard);
  std::fill(std::begin(cardId), std::end(cardId), kGuard);
  EXPECT_EQ(DecodeStorageId(block.get(), static_cast<DWORD>(record.size()), lookup, manufacturer, cardId), 1);
  return {TextOf(manufacturer), TextOf(cardId)};
}

class DecodeStorageIdTest : public ::testing::Test {
 protected:
  void SetUp() override { UseGerman = 0; }
  void TearDown() override { UseGerman = 0; }
};

struct DecodeCase {
  const char *what;
  std::vector<BYTE> record;
  std::u16string manufacturer;
  std::u16string cardId;
};

void ExpectDecodes(const std::vector<DecodeCase> &cases) {
  for (const DecodeCase &c : cases) {
    Texts texts = Decode(c.record);
    EXPECT_EQ(texts.manufacturer, c.manufacturer) << c.what;
    EXPECT_EQ(texts.cardId, c.cardId) << c.what;
  }
}

TEST_F(DecodeStorageIdTest, TwoCharacterManufacturerIdIsANumberNamedFromTheTable) {
  ExpectDecodes({
      {"known manufacturer", Ids(0, "03", "0012ABCD"), u"3-SanDisk", u"1223629"},
      {"hex digits", Ids(0, "1C", "0012ABCD"), u"28-Transcend", u"1223629"},
      {"no name in the table", Ids(0, "05", "0012ABCD"), u"5", u"1223629"},
      {"largest", Ids(0, "FF", "0012ABCD"), u"255", u"1223629"},
      {"small letter counts b - 0x37", Ids(0, "1c", "0012ABCD"), u"60", u"1223629"},
      {"only the low 8 bits", Ids(0, "G1", "0012ABCD"), u"1", u"1223629"},
      {"below '0' wraps", Ids(0, " 3", "0012ABCD"), u"3-SanDisk", u"1223629"},
      {"number stops at NUL", Ids(0, "3\0"sv, "0012ABCD"), u"3-SanDisk", u"1223629"},
      {"one byte is text", Ids(0, "A", "0012ABCD"), u"A", u"1223629"},
      {"three bytes are text", Ids(0, "ABC", "0012ABCD"), u"ABC", u"1223629"},
      {"three bytes with NUL are text", Ids(0, "03\0"sv, "0012ABCD"), u"03", u"1223629"},
      {"runs to the end without serial", Ids(0, "Kingston Technology", ""), u"Kingston Technology", u"None"},
      {"text capped at 30", Ids(0, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", "1"), u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123",
       u"1"},
      {"NUL ends the text", Ids(0, "Sony\0Ericsson"sv, ""), u"Sony", u"None"},
  });
}

TEST_F(DecodeStorageIdTest, SerialUpToTenBytesIsAHexNumberLongerIsText) {
  ExpectDecodes({
      {"eight digits", Ids(0, "03", "0012ABCD"), u"3-SanDisk", u"1223629"},
      {"one digit", Ids(0, "03", "7"), u"3-SanDisk", u"7"},
      {"full 32 bits", Ids(0, "03", "FFFFFFFF"), u"3-SanDisk", u"4294967295"},
      {"ten digits keep the last eight", Ids(0, "03", "123456789A"), u"3-SanDisk", u"878082202"},
      {"ten digits and NUL are text", Ids(0, "03", "123456789A\0"sv), u"3-SanDisk", u"123456789A"},
      {"NUL ends the number",
       Ids(0, "03",
           "12\0"
           "456"sv),
       u"3-SanDisk", u"18"},
      {"eleven bytes", Ids(0, "03", "SN123456789"), u"3-SanDisk", u"SN123456789"},
      {"thirty bytes", Ids(0, "03", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"), u"3-SanDisk", u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"},
      {"more than thirty", Ids(0, "03", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"), u"3-SanDisk",
       u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"},
      {"NUL ends the text", Ids(0, "03", "SN-0042\0ZZZZ"sv), u"3-SanDisk", u"SN-0042"},
  });
}

TEST_F(DecodeStorageIdTest, FlagsAndOffsetsDecideWhichIdentifiersThereAre) {
  ExpectDecodes({
      {"both invalid", Ids(MANUFACTUREID_INVALID | SERIALNUM_INVALID, "03", "0012ABCD"), u"None", u"None"},
      {"manufacturer invalid", Ids(MANUFACTUREID_INVALID, "03", "0012ABCD"), u"None", u"1223629"},
      {"serial invalid: manufacturer runs to the end", Ids(SERIALNUM_INVALID, "03", "0012ABCD"), u"030012ABCD",
       u"None"},
      {"both offsets 0", Record(0, 0, 0, "030012ABCD"), u"None", u"None"},
      {"no manufacturer offset", Ids(0, "", "0012ABCD"), u"None", u"1223629"},
      {"same offset: empty manufacturer", Record(0, 16, 16, "0012ABCD"), u"None", u"1223629"},
      {"serial before manufacturer", Record(0, 26, 16, "0012ABCDXY03"), u"3-SanDisk", u"0012ABCDXY03"},
      {"other flag bits do not count", Ids(0xFFFFFFFC, "03", "0012ABCD"), u"3-SanDisk", u"1223629"},
      {"offset inside the header", Record(0x3330, 4, 16, "0012ABCD"), u"03", u"1223629"},
  });
}

// The lengths of the identifiers count every byte: taken modulo 256 they would turn
// long texts into numbers, or into nothing.
TEST_F(DecodeStorageIdTest, IdentifierLengthsAreTakenAtFullWidth) {
  const std::string b256(256, 'B');
  const std::string a256(256, 'A');
  ExpectDecodes({
      {"manufacturer of 2 + 256 bytes is text", Ids(0, "03" + b256, "0012ABCD"), u"03" + std::u16string(28, u'B'),
       u"1223629"},
      {"manufacturer of 256 bytes is text", Ids(0, b256, "0012ABCD"), std::u16string(30, u'B'), u"1223629"},
      {"manufacturer of 2 + 256 bytes to the end is text", Ids(0, "03" + b256, ""), u"03" + std::u16string(28, u'B'),
       u"None"},
      {"serial of 5 + 256 bytes is text", Ids(0, "03", "12345" + a256), u"3-SanDisk",
       u"12345" + std::u16string(25, u'A')},
      {"serial of 10 + 256 bytes is text", Ids(0, "03", "0012ABCD00" + a256), u"3-SanDisk",
       u"0012ABCD00" + std::u16string(20, u'A')},
      {"serial of 256 bytes is text", Ids(0, "03", a256), u"3-SanDisk", std::u16string(30, u'A')},
  });
}

TEST_F(DecodeStorageIdTest, NothingIsReadPastTheDeliveredBytes) {
  // Offsets of 256 and more point where they say: the bytes at their low 8 bits hold
  // other identifiers.
  std::string far(300 - 16, '.');
  far.replace(0, 10, "1C99999999");
  far.replace(272 - 16, 10, "030012ABCD");
  ExpectDecodes({
      {"offsets past 255", Cut(Record(0, 272, 274, far), 282), u"3-SanDisk", u"1223629"},
      {"serial offset at the end", Record(0, 16, 18, "03"), u"3-SanDisk", u"None"},
      {"serial offset past the end", Record(0, 16, 100, "03"), u"3-SanDisk", u"None"},
      {"manufacturer offset past the end", Record(0, 40, 16, "0012ABCD"), u"None", u"1223629"},
      {"both past the end", Record(0, 0xFFFFFFFF, 0x80000010, "03"), u"None", u"None"},
      {"cut inside the serial", Cut(Ids(0, "03", "0012ABCD"), 22), u"3-SanDisk", u"18"},
      {"cut inside the manufacturer", Cut(Ids(0, "03", "0012ABCD"), 17), u"0", u"None"},
      {"cut at the data", Cut(Ids(0, "03", "0012ABCD"), 16), u"None", u"None"},
      {"cut inside the header", Cut(Record(0, 8, 4, ""), 15), u"\u0008", u"None"},
      {"cut before the offsets", Cut(Record(0, 4, 4, ""), 8), u"None", u"None"},
      {"nothing delivered", {}, u"None", u"None"},
  });
}

TEST_F(DecodeStorageIdTest, SingleByteTextIsWindows1252WhateverTheLocale) {
  const char *locale = std::setlocale(LC_ALL, "C.UTF-8");
  ExpectDecodes({
      {"Latin-1 letters", Ids(0, "M\xFCller", "Caf\xE9 \xC0 la cr\xE8me"), u"M\u00FCller",
       u"Caf\u00E9 \u00C0 la cr\u00E8me"},
      {"0x80 to 0x9F", Ids(0, "\x80\x8A\x99", "\x82\x83\x84\x85\x86\x87\x88\x89\x8B\x8C\x8E\x91\x92\x93\x94"),
       u"\u20AC\u0160\u2122",
       u"\u201A\u0192\u201E\u2026\u2020\u2021\u02C6\u2030\u2039\u0152\u017D\u2018\u2019\u201C"
       u"\u201D"},
      {"0x95 to 0x9F", Ids(0, "", "\x95\x96\x97\x98\x9A\x9B\x9C\x9E\x9F\xA0\xFF"), u"None",
       u"\u2022\u2013\u2014\u02DC\u0161\u203A\u0153\u017E\u0178\u00A0\u00FF"},
      {"undefined bytes keep their values", Ids(0, "\x81\x8D\x8F\x90\x9D", ""), u"\u0081\u008D\u008F\u0090\u009D",
       u"None"},
  });
  if (locale != nullptr) std::setlocale(LC_ALL, "C");
}

TEST_F(DecodeStorageIdTest, GermanNoneTextComesFromTheTable) {
  UseGerman = 1;
  ExpectDecodes({
      {"both invalid", Ids(MANUFACTUREID_INVALID | SERIALNUM_INVALID, "03", "0012ABCD"), u"Kein", u"Kein"},
      {"names are the same in both languages", Ids(0, "1C", ""), u"28-Transcend", u"Kein"},
  });
}

// A lookup with a long text for every number, and one that finds nothing and leaves the
// buffer as it was.
int LongLookup(UINT, WCHAR *buffer, int capacity) {
  const std::u16string_view text = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  int n = 0;
  for (; n < capacity - 1 && n < static_cast<int>(text.size()); ++n) buffer[n] = text[n];
  buffer[n] = 0;
  return n;
}

int NoLookup(UINT, WCHAR *, int) {
  return 0;
}

TEST_F(DecodeStorageIdTest, LookedUpTextsAreCutToTheirCapacities) {
  Texts texts = Decode(Ids(0, "03", ""), LongLookup);
  EXPECT_EQ(texts.manufacturer, u"3-ABCDEFGHIJKLMNOPQRS");    // the name in 20 characters
  EXPECT_EQ(texts.cardId, u"ABCDEFGHIJKLMNOPQRSTUVWXYZ012");  // the "None" text in 30
  texts = Decode(Ids(0, "03", ""), NoLookup);
  EXPECT_EQ(texts.manufacturer, u"3");
  EXPECT_EQ(texts.cardId, u"");
}

// Any record, cut anywhere, with any flags and offsets: the texts are terminated, at most
// 30 characters long, and (under the address sanitizer) no byte past the record is read.
TEST_F(DecodeStorageIdTest, AnyRecordGivesBoundedTexts) {
  std::mt19937 random(20261218);
  auto below = [&random](DWORD n) { return n == 0 ? 0u : static_cast<DWORD>(random() % n); };
  const std::string_view digits = "0123456789ABCDEF";
  for (int round = 0; round < 20000; ++round) {
    std::vector<BYTE> record(16 + below(300));
    for (BYTE &b : record) {
      DWORD kind = below(10);
      b = kind < 5 ? static_cast<BYTE>(digits[below(16)]) : kind == 5 ? 0 : static_cast<BYTE>(random());
    }
    const DWORD size = static_cast<DWORD>(record.size());
    auto offset = [&]() -> DWORD {
      switch (below(8)) {
        case 0:
          return 0;
        case 1:
          return below(16);
        case 2:
          return size - 1 - below(12);
        case 3:
          return size + below(3);
        case 4:
          return 256 + below(64);
        case 5:
          return static_cast<DWORD>(random());
        case 6:
          return 0xFFFFFFFF - below(4);
        default:
          return 16 + below(size - 16);
      }
    };
    const DWORD fields[] = {size, static_cast<DWORD>(random()), offset(), offset()};
    for (int f = 0; f < 4; ++f) std::memcpy(record.data() + 4 * f, &fields[f], 4);
    if (below(2) == 0) record.resize(below(size + 1));
    UseGerman = static_cast<BYTE>(below(2));
    Decode(record);
    if (HasFailure()) {
      ADD_FAILURE() << "round " << round;
      break;
    }
  }
}

struct DigitsCase {
  const char *what;
  std::string_view bytes;
  DWORD offset;
  DWORD count;
  DWORD value;
};

TEST(HexDigitsToNumber, ReadsUpToCountDigitsAndStopsAtNulOrTheEnd) {
  const DigitsCase cases[] = {
      {"eight digits", "0012ABCD", 0, 8, 0x0012ABCD},
      {"count limits", "FFFF", 0, 2, 0xFF},
      {"from the offset", "xx1C", 2, 2, 0x1C},
      {"no digits", "1234", 0, 0, 0},
      {"last eight of ten", "123456789A", 0, 10, 0x3456789A},
      {"NUL stops",
       "12\0"
       "34"sv,
       0, 5, 0x12},
      {"end of the data stops", "1234", 2, 10, 0x34},
      {"offset at the end", "1234", 4, 2, 0},
      {"offset past the end", "1234", 0xFFFFFFFF, 2, 0},
      {"'@' counts b - 0x30", "@", 0, 1, 0x10},
      {"'A' counts b - 0x37", "A", 0, 1, 10},
      {"small letter", "a", 0, 1, 42},
      {"below '0' wraps", " ", 0, 1, 0xFFFFFFF0},
      {"wrapping digits", " 3", 0, 2, 0xFFFFFF03},
  };
  for (const DigitsCase &c : cases) {
    auto block = std::make_unique<BYTE[]>(c.bytes.size());
    std::memcpy(block.get(), c.bytes.data(), c.bytes.size());
    EXPECT_EQ(HexDigitsToNumber(block.get(), static_cast<DWORD>(c.bytes.size()), c.offset, c.count), c.value) << c.what;
  }
}

TEST(HexDigitsToNumber, IndexGoesOnPast255) {
  // Wrapping the index at 256 would read the Fs at the start.
  std::string bytes(260, '0');
  bytes.replace(0, 4, "FFFF");
  bytes.replace(256, 4, "1234");
  auto block = std::make_unique<BYTE[]>(bytes.size());
  std::memcpy(block.get(), bytes.data(), bytes.size());
  EXPECT_EQ(HexDigitsToNumber(block.get(), 260, 250, 10), 0x1234u);
  EXPECT_EQ(HexDigitsToNumber(block.get(), 260, 258, 10), 0x34u);
}

}  // namespace
