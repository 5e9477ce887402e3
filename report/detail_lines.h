// The typed facts of a card as labelled lines for --details: where it is, its file
// system, its bytes, its bus, and its decoded registers or its USB device.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "report/reported_card.h"

namespace report {

// A label and its value as UTF-8 bytes ("" for an absent value, which shows as the
// window shows an empty field: the label alone).
using DetailLine = std::pair<std::string, std::string>;

std::vector<DetailLine> DetailLines(const ReportedCard &card);

}  // namespace report
