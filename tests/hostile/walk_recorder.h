// A scripted card source that records which file the storage core holds open each time
// it asks for a volume serial: the files a serial search really reached, in order, where
// the search runs within a test_support::RecordedWalk.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/storage/card_source.h"
#include "tests/support/recorded_walk.h"
#include "tests/support/scripted_card_source.h"

namespace hostile_test {

class WalkRecorder : public test_support::ScriptedCardSource {
 public:
  // Host paths are recorded relative to this folder.
  explicit WalkRecorder(std::string base) : base_(std::move(base)) {}

  // The files asked about, relative to the base folder ("?" when no single file of the
  // base folder was open, which would be a fault of its own).
  std::vector<std::string> asked;
  // Which asked files answer with their card's serial; unset: every file does.
  std::function<bool(const std::string &file)> answers;
  // Called when a file is asked about, before the answer.
  std::function<void(const std::string &file)> onAsk;

  std::optional<DWORD> VolumeSerial(const platform::CardEntry &card) override;

 private:
  std::string base_;
};

// Installs a recorder as the card source; the reference stays valid until another
// source is set.
WalkRecorder &InstallWalkRecorder(const std::string &base);

// The storage handles and heap blocks held now, to compare after a call.
struct Held {
  std::size_t handles;
  std::size_t blocks;
  bool operator==(const Held &) const = default;
};
Held HeldNow();

// A listing's order is the file system's: compare reached files as sorted lists, which
// keeps a file reached twice visible.
std::vector<std::string> Sorted(std::vector<std::string> files);

}  // namespace hostile_test
