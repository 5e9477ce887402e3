// The numbered slots against a plain map of the objects held: after each step of a
// script of additions and removals, every number given out so far finds its object
// while it is held and nothing once it is gone, numbers never given find nothing, and
// the objects are visited in the order of their numbers.
#include "platform/base/numbered_slots.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::uintptr_t kFirst = 0x100;
constexpr std::uintptr_t kStep = 4;
using Slots = platform::NumberedSlots<std::unique_ptr<int>, kStep>;

// A step: add the next object (a value of 0), or remove the object given out as the
// n-th (from 1), through Remove or through Take of the slot Find found.
struct Step {
  int removeNth = 0;
  bool take = false;
};
constexpr Step kAdd{};
constexpr Step Remove(int nth) {
  return Step{nth, false};
}
constexpr Step Take(int nth) {
  return Step{nth, true};
}

struct Script {
  const char *name;
  std::vector<Step> steps;
};

void ExpectSameAs(Slots &slots, const std::map<std::uintptr_t, int> &model, std::uintptr_t next,
                  const std::string &where) {
  for (std::uintptr_t number = kFirst - kStep; number < next + 2 * kStep; ++number) {
    std::unique_ptr<int> *slot = slots.Find(number);
    auto held = model.find(number);
    if (held == model.end()) {
      EXPECT_EQ(slot, nullptr) << where << ": number " << number;
    } else if (slot == nullptr || !*slot) {
      ADD_FAILURE() << where << ": number " << number << " lost";
    } else {
      EXPECT_EQ(**slot, held->second) << where << ": number " << number;
    }
  }
  std::vector<int> visited;
  slots.ForEach([&](const std::unique_ptr<int> &object) { visited.push_back(*object); });
  std::vector<int> expected;
  for (const auto &[number, value] : model) expected.push_back(value);
  EXPECT_EQ(visited, expected) << where;
  EXPECT_EQ(slots.Held(), model.size()) << where;
}

TEST(NumberedSlots, FindEveryObjectHeldAndNothingElseWhateverOrderTheyGoIn) {
  const std::vector<Script> scripts = {
      {"first in, first out", {kAdd, kAdd, kAdd, Remove(1), Remove(2), kAdd, Remove(3), Remove(4), kAdd}},
      {"last in, first out", {kAdd, kAdd, kAdd, kAdd, Take(4), Take(3), Take(2), kAdd, Take(1), Take(5)}},
      {"a hole in the middle, then the front",
       {kAdd, kAdd, kAdd, kAdd, kAdd, Remove(3), Take(1), Take(2), kAdd, Remove(4), Take(5), Take(6)}},
      {"one held long while others come and go",
       {kAdd, kAdd, Take(2), kAdd, Take(3), kAdd, Take(4), kAdd, Take(5), Take(1), kAdd, kAdd, Take(7), Take(6)}},
      {"the front goes while the back holds",
       {kAdd, kAdd, kAdd, kAdd, kAdd, kAdd, Take(2), Take(1), Take(4), Take(3), kAdd, Take(5), Take(6), kAdd}},
      {"removed twice", {kAdd, kAdd, Remove(1), Remove(1), Take(2), Remove(2), kAdd}},
  };
  for (const Script &script : scripts) {
    Slots slots(kFirst);
    std::map<std::uintptr_t, int> model;
    std::vector<std::uintptr_t> given;
    std::uintptr_t next = kFirst;
    for (std::size_t i = 0; i < script.steps.size(); ++i) {
      const Step &step = script.steps[i];
      const std::string where = std::string(script.name) + ", step " + std::to_string(i + 1);
      if (step.removeNth == 0) {
        const int value = static_cast<int>(given.size()) + 1;
        const std::uintptr_t number = slots.Add(std::make_unique<int>(value));
        EXPECT_EQ(number, next) << where;
        next += kStep;
        given.push_back(number);
        model[number] = value;
      } else {
        const std::uintptr_t number = given.at(static_cast<std::size_t>(step.removeNth - 1));
        const bool held = model.erase(number) == 1;
        std::unique_ptr<int> removed;
        if (step.take) {
          std::unique_ptr<int> *slot = slots.Find(number);
          ASSERT_EQ(slot != nullptr, held) << where;
          if (slot != nullptr) removed = slots.Take(slot);
        } else {
          removed = slots.Remove(number);
        }
        if (held) {
          ASSERT_NE(removed, nullptr) << where;
          EXPECT_EQ(*removed, step.removeNth) << where;
        } else {
          EXPECT_EQ(removed, nullptr) << where;
        }
      }
      ExpectSameAs(slots, model, next, where);
    }
  }
}

}  // namespace
