// The Linux source's part of the --explain record.
#include "platform/linux/linux_explanation.h"

#include "platform/storage/card_explanation.h"

namespace platform::linux_source {

namespace {

ExplanationPart<Explanation> &Part() {
  static ExplanationPart<Explanation> part;
  return part;
}

}  // namespace

bool ListsCard(MountRule rule) {
  return rule == MountRule::kBelowMediaFolder || rule == MountRule::kRemovableDisk || rule == MountRule::kCardBus;
}

void Explain(const std::function<void(Explanation &)> &fill) {
  Part().Fill(fill);
}

Explanation TakeExplanation() {
  return Part().Take();
}

void ForgetCardExplanation(const std::string &card) {
  Explain([&card](Explanation &record) { record.cards.erase(card); });
}

}  // namespace platform::linux_source
