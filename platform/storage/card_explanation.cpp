// The record of why mounts are cards and where their facts came from, filled only while
// a reader has started it.
#include "platform/storage/card_explanation.h"

#include <atomic>
#include <mutex>

namespace platform {

namespace {

struct ExplanationState {
  std::mutex mutex;
  std::optional<Explanation> record;
  std::atomic<bool> active = false;
};

ExplanationState &State() {
  static ExplanationState state;
  return state;
}

}  // namespace

bool ListsCard(MountRule rule) {
  return rule == MountRule::kBelowMediaFolder || rule == MountRule::kRemovableDisk || rule == MountRule::kCardBus;
}

void StartExplanation() {
  ExplanationState &state = State();
  std::lock_guard lock(state.mutex);
  state.record.emplace();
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

void Explain(const std::function<void(Explanation &)> &fill) {
  ExplanationState &state = State();
  if (!Explaining()) return;
  std::lock_guard lock(state.mutex);
  if (state.record) fill(*state.record);
}

}  // namespace platform
