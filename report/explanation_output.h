// The explanation that memvista-report --explain prints: for every mount of the mount
// table why it is a card or not, and for every card listed where each of its facts came
// from, as the card source and the storage core recorded it while the cards were read.
#pragma once

#include <functional>
#include <string>

#include "platform/linux/linux_explanation.h"
#include "platform/storage/card_explanation.h"
#include "report/dialog_walk.h"

namespace report {

// What was recorded while the cards were read: the storage core's part and the Linux
// source's.
struct Explanation {
  platform::Explanation core;
  platform::linux_source::Explanation source;
};

// Where the explanation goes: called with one piece of text after another, in order.
using Writer = std::function<void(const std::string &text)>;

// One line per mount, in the mount table's order ("mount 3: /dev/sdb1 on /media/STICK
// (exfat, 8:17): card STICK: mounted below /media"), then, for each card of the reading in
// the list's order, one line per fact: space, serial search, serial number,
// manufacturer, card identifier. Every name and path is made safe for a terminal. The
// lines are written as they are made, in pieces, as the report writes its cards: a table
// of a million mounts is never held whole.
void WriteTextExplanation(const Explanation &explanation, const DialogReading &reading, const Writer &write);

// The member that stands after "cards" in the JSON report: ',\n"explain": {"mounts":
// [...], "cards": [...]}' with the same facts as the text, written in pieces as the text
// is.
void WriteJsonExplanation(const Explanation &explanation, const DialogReading &reading, const Writer &write);

// "1234-ABCD": a volume serial as the dialog shows it.
std::string SerialText(DWORD serial);

}  // namespace report
