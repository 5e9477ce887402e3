// The record behind memvista-report --explain, and what the storage core itself decides
// for it: the folder statvfs was asked about, and which file's volume gave a card's
// serial. The deciding code writes its reasons here at the point of the decision, so a
// reader sees what was done, never a second guess at it. A card source records its own
// decisions, in its own terms, in an ExplanationPart of its own (the Linux source's is
// platform/linux/linux_explanation.h). Nothing is recorded until a caller starts a
// record, and the record is only held in memory: nothing is logged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/storage/card_source.h"

namespace platform {

// The volume asked through the card's open files: the first file on the card's own
// volume whose volume had a serial answers for the card.
struct SerialSearchExplanation {
  std::string file;               // host path of the file whose volume gave the serial; "" for none
  std::size_t otherVolume = 0;    // files passed over because they lie on another volume
  std::size_t withoutSerial = 0;  // files on the card's volume whose volume had no serial
};

struct SpaceExplanation {
  bool asked = false;
  std::string folder;  // host path given to statvfs
  std::optional<FreeSpace> figures;
};

struct CardExplanation {
  SpaceExplanation space;
  SerialSearchExplanation search;
};

struct Explanation {
  std::map<std::string, CardExplanation> cards;  // by card name, as last read
};

// Starts an empty record, which the storage core and the card source fill from now on.
void StartExplanation();

// Ends recording and hands over what the storage core recorded; each card source's part
// is taken from it (ExplanationPart::Take).
Explanation StopExplanation();

// Clears what the storage core recorded about a card, so that what follows is what its
// next reading decides.
void ForgetCardExplanation(const std::string &card);

// Whether a record is being filled: a decision point computes what it records only then.
bool Explaining();

// Calls fill with the storage core's record under its lock, when one is being filled.
void FillExplanation(const std::function<void(Explanation &)> &fill);

// Calls fill with the storage core's record under its lock when one is being filled;
// does nothing else (and makes no function of fill unless a record is filled).
template <typename Fill>
void Explain(Fill &&fill) {
  if (Explaining()) FillExplanation(std::forward<Fill>(fill));
}

// Counts the records started; a part filled in an earlier record starts afresh.
std::uint64_t ExplanationRound();

// A card source's own part of the record: filled only while a record is being filled,
// and empty again for each record started.
template <typename Record>
class ExplanationPart {
 public:
  template <typename FillRecord>
  void Fill(FillRecord &&fill) {
    if (!Explaining()) return;
    std::lock_guard lock(mutex_);
    if (round_ != ExplanationRound()) {
      record_ = Record{};
      round_ = ExplanationRound();
    }
    fill(record_);
  }

  // What was recorded in the last record started; the part is empty afterwards.
  Record Take() {
    std::lock_guard lock(mutex_);
    Record taken = round_ == ExplanationRound() ? std::move(record_) : Record{};
    record_ = Record{};
    round_ = 0;
    return taken;
  }

 private:
  std::mutex mutex_;
  Record record_{};
  std::uint64_t round_ = 0;  // the record it was filled in; rounds count from 1
};

}  // namespace platform
