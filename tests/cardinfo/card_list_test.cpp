#include "cardinfo/card_list.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "cardinfo/app_values.h"
#include "resources/resource_ids.h"
#include "tests/support/dialog_fixture.h"

namespace program_test {

using test_support::kValueFields;
using test_support::Wide;
namespace {

struct ListedCard {
  const char *name;
  bool system;
};

struct ListCase {
  const char *label;
  std::vector<ListedCard> cards;  // in enumeration order
  BYTE german;
  std::vector<std::u16string> entries;  // in list order
  int count;
};
void PrintTo(const ListCase &c, std::ostream *out) {
  *out << c.label;
}

class CardListTest : public test_support::QuietDialogFixture, public ::testing::WithParamInterface<ListCase> {};

TEST_P(CardListTest, ListsTheCardsAndEmptiesTheValueFields) {
  const ListCase &c = GetParam();
  int folder = 0;
  for (const ListedCard &card : c.cards)
    AddCard(card.name, "card" + std::to_string(folder++)).entry.system = card.system;
  UseGerman = c.german;

  // What an earlier display left behind must go.
  SendMessageW(GetDlgItem(dialog_, IDC_CARD_LIST), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Removed Card"));
  for (int id : kValueFields) SetField(id, u"stale");

  EXPECT_EQ(FillCardList(dialog_), c.count);
  EXPECT_EQ(ListEntries(), c.entries);
  for (int id : kValueFields) EXPECT_EQ(Field(id), u"") << "field " << id;
  ExpectNothingLeftOpen();
}

INSTANTIATE_TEST_SUITE_P(
    Cards, CardListTest,
    ::testing::Values(
        ListCase{"NoCard", {}, 0, {u"None"}, 0}, ListCase{"NoCardGerman", {}, 1, {u"Kein"}, 0},
        ListCase{"OnlySystemCards", {{"root", true}, {"boot", true}}, 0, {u"None"}, 0},
        ListCase{"SortedByText",
                 {{"SD Card", false}, {"CF Card", false}, {"Backup", false}},
                 0,
                 {u"Backup", u"CF Card", u"SD Card"},
                 3},
        ListCase{"SystemCardsPassedOver", {{"root", true}, {"SD Card", false}, {"boot", true}}, 1, {u"SD Card"}, 1},
        ListCase{"NamesPastTheOldLimit",
                 {{"A card whose name is far longer than nineteen characters", false}, {"A card", false}},
                 0,
                 {u"A card", u"A card whose name is far longer than nineteen characters"},
                 2}),
    [](const ::testing::TestParamInfo<ListCase> &testCase) { return std::string(testCase.param.label); });

}  // namespace
}  // namespace program_test
