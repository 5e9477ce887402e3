// Objects found by the number each was given when it was added, numbers rising by a fixed
// step and never given twice: an object's slot is found from its number alone. The slots
// of objects removed stay empty; those before the oldest object still held are dropped
// once they are half of the table, so it holds about twice the span of the objects held at
// most. Holder owns an object (std::unique_ptr, std::shared_ptr); the caller locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace platform {

template <typename Holder, std::uintptr_t Step>
class NumberedSlots {
 public:
  explicit NumberedSlots(std::uintptr_t firstNumber) : next_(firstNumber), first_(firstNumber) {}

  // Holds the object under the next number, which it returns.
  std::uintptr_t Add(Holder object) {
    std::uintptr_t number = next_;
    next_ += Step;
    if (slots_.empty()) first_ = number;
    slots_.push_back(std::move(object));
    ++held_;
    return number;
  }

  // The slot of the object of that number; null when no object holds that number now.
  Holder *Find(std::uintptr_t number) {
    // A number below the first wraps around to a distance past every slot.
    const std::uintptr_t distance = number - first_;
    if (distance % Step != 0) return nullptr;
    const std::size_t at = distance / Step;
    return at < slots_.size() && slots_[at] ? &slots_[at] : nullptr;
  }

  // Takes the object of that number out of the table; empty when there is none.
  Holder Remove(std::uintptr_t number) {
    Holder *slot = Find(number);
    if (slot == nullptr) return Holder();
    return Take(slot);
  }

  // Takes the object out of its slot, as Find found it (not null; no Add or Remove since).
  [[gnu::always_inline]] Holder Take(Holder *slot) {
    Holder removed = std::move(*slot);
    *slot = Holder();
    --held_;
    // The empty slots at the front grow only from their end.
    if (static_cast<std::size_t>(slot - slots_.data()) == gone_) {
      while (gone_ < slots_.size() && !slots_[gone_]) ++gone_;
    }
    if (gone_ == slots_.size()) {
      slots_.clear();
      gone_ = 0;
    } else if (2 * gone_ >= slots_.size()) {
      slots_.erase(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(gone_));
      first_ += gone_ * Step;
      gone_ = 0;
    }
    return removed;
  }

  // Calls visit with each object held, in the order of their numbers.
  template <typename Visit>
  void ForEach(Visit &&visit) const {
    for (const Holder &slot : slots_) {
      if (slot) visit(slot);
    }
  }

  // The first object held, in the order of their numbers, that match takes; null when
  // none is.
  template <typename Match>
  const Holder *FindIf(Match &&match) const {
    for (const Holder &slot : slots_) {
      if (slot && match(slot)) return &slot;
    }
    return nullptr;
  }

  // How many objects are held.
  std::size_t Held() const { return held_; }

 private:
  std::vector<Holder> slots_;
  std::uintptr_t next_;   // the number the next object takes
  std::uintptr_t first_;  // the number of slots_.front()
  std::size_t gone_ = 0;  // the empty slots before the first object held
  std::size_t held_ = 0;
};

}  // namespace platform
