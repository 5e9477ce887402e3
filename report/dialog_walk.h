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
  std::vector<CardFacts> cards;  // in the list's order; empty when there is no card or none is kept
};

// Whether the reading keeps every card's facts, or only hands each to CardRead.
enum class KeepCards { kYes, kNo };

// Called with a card's name right before the walk shows its details (the card that the
// dialog's preparation showed is read as it stands, without a call).
using BeforeChoice = std::function<void(const std::u16string &card)>;

// Called with each card as soon as it is read, before the next card is chosen, so that
// what was read is out even while a later card's device never answers.
using CardRead = std::function<void(const FieldLabels &labels, const CardFacts &card)>;

// Goes through the dialog's card list in its order: the card that the preparation showed
// is read from the fields it left, every other one through the dialog's own card details,
// then the entry and the five fields are read. Every card the enumeration gives is read,
// the 256th and those after it too, and a card named like the placeholder is a card: the
// count of cards tells whether there is one. The preparation's list stands only while it
// names exactly the cards mounted now; a card's reading stands while the mount that held
// it when it was chosen still holds it, however other mounts come and go, and when it was
// read through the root folder that the source checked to be that very mount's (then the
// mounts are not asked again after the card). A card whose mount changed while it was
// read (and not through its checked root) is read again, one that went before its turn
// is not read, one that came is read in its place in the order, or after the others when
// the mounts were not asked meanwhile (the list is built anew as a selection change
// builds it), and no card's facts are taken under another's name. The walk is bounded:
// cards whose mounts never settle end it. The placeholder is given when no card was read.
DialogReading ReadDialog(const MainDialog &dialog, KeepCards keep, const BeforeChoice &beforeChoice,
                         const CardRead &cardRead);
// The same, every card kept.
DialogReading ReadDialog(const MainDialog &dialog, const BeforeChoice &beforeChoice = {},
                         const CardRead &cardRead = {});

}  // namespace report
