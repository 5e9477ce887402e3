// The positions of a list's elements, found by a text of each (a card's name, a mount
// point): one block of slots for the whole list, with no allocation an element and no
// copy of its text. The index keeps only each position and the hash of its text; the
// caller's keyOf(position) gives the text of the element now at that position, so the
// list may move its elements (a vector that grows) while the index is kept.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

class TextIndex {
 public:
  // Empties the index, with room for expected positions before it grows.
  void Clear(std::size_t expected = 0) {
    count_ = 0;
    std::size_t size = kLeastSlots;
    while (size < 2 * expected) size *= 2;
    if (slots_.size() == size) {
      std::fill(slots_.begin(), slots_.end(), Slot{});
    } else {
      slots_.assign(size, Slot{});
    }
  }

  bool Empty() const { return count_ == 0; }

  // The position held for the text; null when none is.
  template <typename KeyOf>
  const std::size_t *Find(std::string_view key, const KeyOf &keyOf) const {
    if (count_ == 0) return nullptr;
    const std::uint64_t hash = Hash(key);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      const Slot &slot = slots_[at];
      if (slot.position == kEmpty) return nullptr;
      if (slot.hash == hash && keyOf(slot.position) == key) return &slot.position;
    }
  }

  // The position held for the text, and false, when one is; else position is added
  // for it, and true. The position held may be changed through the pointer (to another
  // element of the same text).
  template <typename KeyOf>
  std::pair<std::size_t *, bool> Emplace(std::string_view key, std::size_t position, const KeyOf &keyOf) {
    if (slots_.empty() || 2 * (count_ + 1) > slots_.size()) Grow();
    const std::uint64_t hash = Hash(key);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      Slot &slot = slots_[at];
      if (slot.position == kEmpty) {
        slot = Slot{hash, position};
        ++count_;
        return {&slot.position, true};
      }
      if (slot.hash == hash && keyOf(slot.position) == key) return {&slot.position, false};
    }
  }

 private:
  static constexpr std::size_t kEmpty = static_cast<std::size_t>(-1);
  static constexpr std::size_t kLeastSlots = 16;

  struct Slot {
    std::uint64_t hash = 0;
    std::size_t position = kEmpty;
  };

  static std::uint64_t Hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

  // Twice the slots (at least kLeastSlots), every position put in its slot again by the
  // hash kept with it.
  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? kLeastSlots : 2 * old.size(), Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (const Slot &slot : old) {
      if (slot.position == kEmpty) continue;
      std::size_t at = slot.hash & mask;
      while (slots_[at].position != kEmpty) at = (at + 1) & mask;
      slots_[at] = slot;
    }
  }

  std::vector<Slot> slots_;  // a power of two of them, at most half of them held
  std::size_t count_ = 0;
};

}  // namespace platform
