// The Linux source's part of the --explain record.
#include "platform/linux/linux_explanation.h"

#include <algorithm>

#include "platform/linux/mount_table.h"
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

void MountExplanations::Start(std::shared_ptr<const std::string> text) {
  *this = MountExplanations();
  text_ = std::move(text);
}

void MountExplanations::Add(const MountExplanation &why) {
  Verdict verdict;
  verdict.rule = why.rule;
  verdict.below = why.below;
  verdict.hiddenBy = why.hiddenBy;
  if (!why.folder.empty()) {
    auto known = std::find(folders_.begin(), folders_.end(), why.folder);
    if (known == folders_.end()) known = folders_.insert(folders_.end(), why.folder);
    verdict.folder = static_cast<std::uint8_t>(known - folders_.begin() + 1);
  }
  if (!why.disk.empty() || !why.bus.empty() || !why.busFrom.empty()) {
    std::string key = why.disk + '\0' + why.bus + '\0' + why.busFrom;
    auto [known, added] = deviceAt_.try_emplace(std::move(key), static_cast<std::uint32_t>(devices_.size() + 1));
    if (added) devices_.push_back(DeviceReasons{why.disk, why.bus, why.busFrom});
    verdict.device = known->second;
  }
  verdicts_.push_back(verdict);
}

void MountExplanations::Hide(std::size_t earlier, std::size_t later, const std::string &laterSource) {
  if (earlier >= verdicts_.size()) return;
  Verdict &verdict = verdicts_[earlier];
  verdict.hiddenBy = later;
  verdict.device = 0;
  if (verdict.rule == MountRule::kPseudoFileSystem || verdict.rule == MountRule::kNetworkFileSystem ||
      verdict.rule == MountRule::kRunningSystem) {
    return;
  }
  verdict.rule = MountRule::kOverMounted;
  verdict.folder = 0;
  verdict.below = false;
  hiddenBySources_[earlier] = laterSource;
}

void MountExplanations::NameCard(std::size_t mount, const std::string &name) {
  if (mount >= verdicts_.size()) return;
  cards_.push_back(name);
  verdicts_[mount].card = static_cast<std::uint32_t>(cards_.size());
}

void MountExplanations::ForEach(const std::function<void(std::size_t, const MountExplanation &)> &each) const {
  if (!text_) return;
  std::size_t index = 0;
  ForEachMount(*text_, [&](MountRecord &&mount) {
    if (index >= verdicts_.size()) return;
    const Verdict &verdict = verdicts_[index];
    MountExplanation why;
    why.source = std::move(mount.source);
    why.target = std::move(mount.target);
    why.fsType = std::move(mount.fsType);
    why.major = mount.major;
    why.minor = mount.minor;
    why.rule = verdict.rule;
    why.below = verdict.below;
    why.hiddenBy = verdict.hiddenBy;
    if (verdict.folder != 0) why.folder = folders_[verdict.folder - 1];
    if (verdict.device != 0) {
      const DeviceReasons &device = devices_[verdict.device - 1];
      why.disk = device.disk;
      why.bus = device.bus;
      why.busFrom = device.busFrom;
    }
    if (verdict.card != 0) why.card = cards_[verdict.card - 1];
    if (auto source = hiddenBySources_.find(index); source != hiddenBySources_.end())
      why.hiddenBySource = source->second;
    each(index, why);
    ++index;
  });
}

MountExplanation MountExplanations::operator[](std::size_t index) const {
  MountExplanation found;
  ForEach([&](std::size_t at, const MountExplanation &why) {
    if (at == index) found = why;
  });
  return found;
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
