// A card as the report gives it: the dialog's texts, and what the card source tells
// about it beyond them.
#pragma once

#include <optional>

#include "platform/linux/card_description.h"
#include "platform/storage/card_source.h"
#include "report/dialog_walk.h"

namespace report {

struct ReportedCard {
  CardFacts texts;
  std::optional<platform::linux_source::CardDescription> description;  // nothing: the card went away
  std::optional<platform::FreeSpace> space;                            // nothing: it could not be asked
};

// The sentence that stands for a card's own identity behind a USB card reader.
inline constexpr const char *kThroughReader =
    "a card's own identity cannot be read through a USB card reader: these are the reader's";

}  // namespace report
