// Reads every card the main dialog can show, the way a user goes through its list.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "report/report_dialog.h"

namespace report {

// The texts of the list entry and of the five value fields for one card, exactly as the
// dialog holds them ("" for a field it left empty).
struct CardFacts {
  std::u16string card;
  std::u16string capacity;
  std::u16string free;
  std::u16string serial;
  std::u16string manufacturer;
  std::u16string cardId;
};

// The labels that stand left of the card list and of the five value fields, as the
// dialog's template gives its statics.
struct FieldLabels {
  std::u16string card;  // "Drive:"
  std::u16string capacity;
  std::u16string free;
  std::u16string serial;
  std::u16string manufacturer;
  std::u16string cardId;
};

struct DialogReading {
  FieldLabels labels;
  std::u16string placeholder;    // what the list shows when there is no card ("None")
  std::vector<CardFacts> cards;  // in the list's order; empty when there is no card
};

// Called with a card's name right before the walk chooses it in the list.
using BeforeChoice = std::function<void(const std::u16string &card)>;

// Called with each card as soon as it is read, before the next card is chosen, so that
// what was read is out even while a later card's device never answers.
using CardRead = std::function<void(const FieldLabels &labels, const CardFacts &card)>;

// Goes through the dialog's card list in its order, the way a user does: selects each
// card's entry and hands the dialog the list's selection-change command, then reads the
// entry and the five fields. The selection change builds the list anew, so a card that
// went away is no longer read and one that came is read in its place in the order.
DialogReading ReadDialog(const MainDialog &dialog, const BeforeChoice &beforeChoice = {},
                         const CardRead &cardRead = {});

}  // namespace report
