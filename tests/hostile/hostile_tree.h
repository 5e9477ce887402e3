// A card (and, where a case needs one, another card) over real folders, searched for its
// volume serial the way the card details search it.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/hostile/walk_recorder.h"
#include "tests/support/scripted_card_source.h"

namespace hostile_test {

inline constexpr DWORD kCardSerial = 0xCA4D0001;
inline constexpr DWORD kOtherSerial = 0x07E40002;

class HostileTree : public ::testing::Test {
 protected:
  HostileTree();
  void TearDown() override;

  // A card named name over <temp>/<folder>.
  void AddCard(const std::string &name, const std::string &folder, DWORD serial);

  // Every file the search reaches when no file answers, sorted; the search must then
  // find nothing and leave its output alone.
  std::vector<std::string> Reached(const std::string &card);
  // What the search finds when every file answers with its card's serial.
  std::optional<DWORD> Found(const std::string &card);

  test_support::TempFolder temp_;
  WalkRecorder &recorder_;
  Held held_;
};

}  // namespace hostile_test
