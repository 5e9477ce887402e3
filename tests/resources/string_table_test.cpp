#include "resources/string_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr WCHAR kGuard = 0xBEEF;

struct Entry {
  UINT number;
  std::u16string text;
};

TEST(StringTable, HoldsTheNoneTextsAndTheManufacturerNames) {
  const Entry entries[] = {
      {10, u"None"},     {11, u"Kein"},     {102, u"Kingston"}, {103, u"SanDisk"},
      {107, u"Cadmus"},  {119, u"KingMax"}, {127, u"Technaxx"}, {128, u"Transcend"},
      {129, u"Corsair"}, {151, u"Nokia"},   {154, u"Crucial"},
  };
  for (const Entry &e : entries) {
    WCHAR buffer[32];
    std::fill(std::begin(buffer), std::end(buffer), kGuard);
    EXPECT_EQ(LoadStringFromTable(e.number, buffer, 32), static_cast<int>(e.text.size())) << e.number;
    EXPECT_EQ(std::u16string(buffer), e.text) << e.number;
  }
}

struct CutCase {
  UINT number;
  int capacity;
  std::u16string text;
};

TEST(StringTable, CopiesAtMostCapacityLessOneAndTerminates) {
  const CutCase cases[] = {
      {128, 5, u"Tran"}, {11, 5, u"Kein"}, {11, 4, u"Kei"}, {103, 2, u"S"}, {10, 1, u""},
  };
  for (const CutCase &c : cases) {
    WCHAR buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), kGuard);
    EXPECT_EQ(LoadStringFromTable(c.number, buffer, c.capacity), static_cast<int>(c.text.size()))
        << c.number << " in " << c.capacity;
    EXPECT_EQ(std::u16string(buffer), c.text) << c.number << " in " << c.capacity;
    for (int i = c.capacity; i < 16; ++i) EXPECT_EQ(buffer[i], kGuard) << "written past the capacity " << c.capacity;
  }
}

TEST(StringTable, NumberWithoutEntryGivesNothing) {
  for (UINT number : {0u, 1u, 9u, 12u, 100u, 101u, 105u, 150u, 155u, 356u, 0xFFFFFFFFu}) {
    WCHAR buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), kGuard);
    EXPECT_EQ(LoadStringFromTable(number, buffer, 8), 0) << number;
    EXPECT_EQ(buffer[0], 0) << number;
  }
  WCHAR untouched = kGuard;
  EXPECT_EQ(LoadStringFromTable(10, &untouched, 0), 0);
  EXPECT_EQ(untouched, kGuard);
}

}  // namespace
