// The positions of a list's elements, found by a text of each (a card's name, a mount
// point): one block of slots for the whole list, with no allocation an element and no
// copy of its text. The index keeps only each position and the hash of its text; the
// caller's keyOf(position) gives the text of the element now at that position, so the
// list may move its elements (a vector that grows) while the index is kept.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// The finalizer of splitmix64: every bit of the result depends on every bit of x, the low
// bits that pick a slot of an index too.
constexpr std::uint64_t MixBits(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9u;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebu;
  x ^= x >> 31;
  return x;
}

// A text mixed into seed eight bytes at a time, with its size: a text shorter than eight
// bytes as one word of its bytes, a longer one word by word, its last word its last eight
// bytes (overlapping the word before). A card's name or mount point costs one or two
// rounds of the mix.
inline std::uint64_t MixText(std::uint64_t seed, std::string_view text) {
  const std::size_t size = text.size();
  const char *const bytes = text.data();
  std::uint64_t hash = seed ^ size * 0x9e3779b97f4a7c15u;
  std::uint64_t word = 0;
  if (size >= 8) {
    for (std::size_t at = 0; size - at > 8; at += 8) {
      std::memcpy(&word, bytes + at, sizeof word);
      hash = MixBits(hash ^ word);
    }
    std::memcpy(&word, bytes + size - 8, sizeof word);
  } else if (size >= 4) {
    // Its first four bytes and its last four, which overlap in a text of fewer than eight.
    std::uint32_t first = 0, last = 0;
    std::memcpy(&first, bytes, sizeof first);
    std::memcpy(&last, bytes + size - 4, sizeof last);
    word = static_cast<std::uint64_t>(first) << 32 | last;
  } else if (size != 0) {
    word = static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[0])) << 16 |
           static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[size / 2])) << 8 |
           static_cast<unsigned char>(bytes[size - 1]);
  }
  return MixBits(hash ^ word);
}

// Whether two texts are the same: one of eight to sixteen bytes (a card's name, its mount
// point) is compared by its first and last eight, with no call.
[[gnu::always_inline]] inline bool SameText(std::string_view one, std::string_view other) {
  const std::size_t size = one.size();
  if (size != other.size()) return false;
  if (size < 8 || size > 16) return one == other;
  std::uint64_t words[4];
  std::memcpy(&words[0], one.data(), 8);
  std::memcpy(&words[1], one.data() + size - 8, 8);
  std::memcpy(&words[2], other.data(), 8);
  std::memcpy(&words[3], other.data() + size - 8, 8);
  return ((words[0] ^ words[2]) | (words[1] ^ words[3])) == 0;
}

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

  static std::uint64_t Hash(std::string_view key) { return MixText(0, key); }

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
