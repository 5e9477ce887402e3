// A main dialog from template 110 on the headless display, over a scripted card source
// whose cards are real temporary folders.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/window_api.h"
#include "tests/support/scripted_card_source.h"

namespace program_test {

// The text of a card name or path as the platform's wide characters (ASCII only).
std::u16string Wide(const std::string &text);

class DialogFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A card over a fresh folder <temp>/<folder>; the reference stays valid until the next
  // card is added.
  test_support::ScriptedCard &AddCard(const std::string &name, const std::string &folder);

  // Another main dialog from template 110, which the caller destroys.
  HWND NewDialog() const;

  std::u16string Field(int id) const;
  void SetField(int id, const std::u16string &text) const;
  std::vector<std::u16string> ListEntries() const;

  // Nothing the call under test opened or allocated is left behind.
  void ExpectNothingLeftOpen() const;

  test_support::TempFolder temp_;
  test_support::ScriptedCardSource *source_ = nullptr;
  HWND dialog_ = nullptr;
  std::size_t handlesBefore_ = 0;
  std::size_t blocksBefore_ = 0;
};

// The five value fields, in the order the card list empties them.
inline constexpr int kValueFields[] = {1016, 1017, 1018, 1014, 1020};

}  // namespace program_test
