// The record of why mounts are cards and where their facts came from, filled only while
// a reader has started it.
#include "platform/storage/card_explanation.h"

#include <atomic>

namespace platform {

namespace {

struct ExplanationState {
  std::mutex mutex;
  std::optional<Explanation> record;
  std::atomic<bool> active = false;
  std::atomic<std::uint64_t> round = 0;
};

// Reached without a call: every decision point asks whether a record is being filled.
[[gnu::always_inline]] inline ExplanationState &State() {
  static ExplanationState state;
  return state;
}

}  // namespace

void StartExplanation() {
  ExplanationState &state = State();
  std::lock_guard lock(state.mutex);
  state.record.emplace();
  ++state.round;
  state.active = true;
}

Explanation StopExplanation() {
  ExplanationState &state = State();
  std::lock_guard lock(state.mutex);
  state.active = false;
  Explanation record = std::move(state.record).value_or(Explanation{});
  state.record.reset();
  return record;
}

void ForgetCardExplanation(const std::string &card) {
  Explain([&card](Explanation &record) { record.cards.erase(card); });
}

bool Explaining() {
  return State().active.load(std::memory_order_relaxed);
}

std::uint64_t ExplanationRound() {
  return State().round.load();
}

void FillExplanation(const std::function<void(Explanation &)> &fill) {
  ExplanationState &state = State();
  std::lock_guard lock(state.mutex);
  if (state.record) fill(*state.record);
}

}  // namespace platform
