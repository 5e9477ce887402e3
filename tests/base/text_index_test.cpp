#include "platform/base/text_index.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using platform::TextIndex;

// The texts of a list, looked up by position as the index asks.
struct TextAt {
  const std::vector<std::string> &texts;
  std::string_view operator()(std::size_t at) const { return texts[at]; }
};

// Every text of a list added in order, each position found again under its text, before
// and after the index grew (ten to a thousand texts, each growth putting every slot
// elsewhere), and none found for a text the list does not hold: one that differs in its
// last byte, one that is longer, the empty text.
TEST(TextIndex, FindsEachTextAddedAcrossGrowth) {
  for (std::size_t count : {1u, 10u, 17u, 1000u}) {
    SCOPED_TRACE(count);
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < count; ++i) texts.push_back("card" + std::to_string(i));
    TextIndex index;
    index.Clear();
    for (std::size_t i = 0; i < count; ++i) {
      auto [position, added] = index.Emplace(texts[i], i, TextAt{texts});
      EXPECT_TRUE(added) << texts[i];
      EXPECT_EQ(*position, i);
    }
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t *found = index.Find(texts[i], TextAt{texts});
      ASSERT_NE(found, nullptr) << texts[i];
      EXPECT_EQ(*found, i);
    }
    for (const std::string &absent :
         {std::string("card"), "card" + std::to_string(count), std::string("card0x"), std::string()}) {
      EXPECT_EQ(index.Find(absent, TextAt{texts}), nullptr) << absent;
    }
  }
}

// Texts of every size up to five words, each in a block of exactly its size (a read past
// its end shows under the address sanitizer), and with each of them the texts that differ
// from it in one byte at each place: every one is found at its own position, across the
// short forms of the mix (under four bytes, under eight) and the word-wise one.
TEST(TextIndex, TellsApartTextsThatDifferInOneByteAtAnyPlace) {
  std::vector<std::unique_ptr<char[]>> blocks;
  std::vector<std::string_view> texts;
  for (std::size_t size = 0; size <= 40; ++size) {
    for (std::size_t changed = 0; changed <= size; ++changed) {
      blocks.push_back(std::make_unique<char[]>(size));
      for (std::size_t i = 0; i < size; ++i) blocks.back()[i] = static_cast<char>('a' + i % 7);
      if (changed < size) blocks.back()[changed] ^= 0x20;  // changed == size: the text itself
      texts.emplace_back(blocks.back().get(), size);
    }
  }
  auto textAt = [&](std::size_t at) { return texts[at]; };
  TextIndex index;
  index.Clear();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_TRUE(index.Emplace(texts[i], i, textAt).second) << texts[i];
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::size_t *found = index.Find(texts[i], textAt);
    ASSERT_NE(found, nullptr) << texts[i];
    EXPECT_EQ(*found, i) << texts[i];
  }
}

// A text added again keeps the position it was added with first and reports it; the
// position may be replaced through the slot, and is then the one found.
TEST(TextIndex, ATextAddedAgainFindsTheFirstPosition) {
  const std::vector<std::string> texts = {"a", "b", "a", "", ""};
  TextIndex index;
  index.Clear(texts.size());
  std::vector<std::pair<std::size_t, bool>> answers;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    auto [position, added] = index.Emplace(texts[i], i, TextAt{texts});
    answers.emplace_back(*position, added);
  }
  const std::vector<std::pair<std::size_t, bool>> expected = {{0, true}, {1, true}, {0, false}, {3, true}, {3, false}};
  EXPECT_EQ(answers, expected);
  *index.Emplace("a", 9, TextAt{texts}).first = 2;
  ASSERT_NE(index.Find("a", TextAt{texts}), nullptr);
  EXPECT_EQ(*index.Find("a", TextAt{texts}), 2u);
}

// The list may move its texts between questions: the index asks for each text anew. A
// cleared index holds nothing, whatever room it keeps.
TEST(TextIndex, AsksTheListForTheTextsItHoldsNow) {
  std::vector<std::string> texts = {"first", "second"};
  TextIndex index;
  index.Clear(2);
  for (std::size_t i = 0; i < texts.size(); ++i) index.Emplace(texts[i], i, TextAt{texts});
  texts.reserve(100);  // the texts move
  ASSERT_NE(index.Find("second", TextAt{texts}), nullptr);
  EXPECT_EQ(*index.Find("second", TextAt{texts}), 1u);
  texts[1] = "other";
  EXPECT_EQ(index.Find("second", TextAt{texts}), nullptr);
  index.Clear(2);
  EXPECT_TRUE(index.Empty());
  EXPECT_EQ(index.Find("first", TextAt{texts}), nullptr);
}

}  // namespace
