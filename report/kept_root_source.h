// The report's card source: the Linux source, keeping the root folder that the storage
// core had it open last open until the report lets it go.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/linux/linux_card_source.h"

namespace report {

// Every question goes to the inner source as it is. The root folders that the inner
// source opens before the report first lets go, those of the dialog's preparation (it
// shows the first card before the report's walk starts), stay open past the last handle
// of the storage core that holds them, the last one opened only: while it stays, the
// storage core hands that same folder out again, so the questions asked of that card
// after its reading (its typed facts) take the folder that reading went through and find
// the free space the reading asked of it, instead of opening it again. The report lets
// it go once the card's facts are taken, or before a card is chosen (a card read again
// is opened afresh); from then on nothing is kept, since the walk holds the root of each
// card it chooses itself, and no card stays busy past its reading.
class KeptRootSource final : public platform::DescribingCardSource {
 public:
  explicit KeptRootSource(std::unique_ptr<platform::DescribingCardSource> inner) : inner_(std::move(inner)) {}

  // Lets the root folder kept go, and keeps none from then on.
  void LetGo();

  std::vector<platform::CardEntry> Cards() override { return inner_->Cards(); }
  std::optional<std::uint64_t> MountGeneration() const override { return inner_->MountGeneration(); }
  std::optional<std::uint64_t> MountGenerationNow() override { return inner_->MountGenerationNow(); }
  platform::UniqueFd WatchMounts() override { return inner_->WatchMounts(); }
  std::optional<DWORD> VolumeSerial(const platform::CardEntry &card) override { return inner_->VolumeSerial(card); }
  platform::CardRootFolder OpenRoot(const platform::CardEntry &card) override;
  bool ChecksRoots() override { return inner_->ChecksRoots(); }
  std::optional<platform::FreeSpace> FreeSpaceOf(const platform::CardEntry &card,
                                                 const platform::RootFolder *root) override {
    return inner_->FreeSpaceOf(card, root);
  }
  platform::DriverAnswer DeviceRequest(const platform::CardEntry &card, DWORD code, std::span<BYTE> out) override {
    return inner_->DeviceRequest(card, code, out);
  }
  std::optional<platform::linux_source::CardDescription> Describe(const std::string &name) override {
    return inner_->Describe(name);
  }

 private:
  std::unique_ptr<platform::DescribingCardSource> inner_;
  std::atomic<bool> keeping_ = true;
  std::mutex mutex_;  // over kept_
  std::shared_ptr<const platform::RootFolder> kept_;
};

}  // namespace report
