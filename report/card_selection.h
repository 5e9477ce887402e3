// The cards named on memvista-report's command line: each by its listed name, its mount
// point or its device.
#pragma once

#include <string>
#include <vector>

#include "report/reported_card.h"

namespace report {

class CardSelection {
 public:
  explicit CardSelection(std::vector<std::string> names) : names_(std::move(names)), matched_(names_.size()) {}

  // Every card when no name was given; else whether one of the names is the card's.
  bool Selects(const ReportedCard &card);

  // The names that matched no card selected so far.
  std::vector<std::string> Unmatched() const;

 private:
  std::vector<std::string> names_;
  std::vector<bool> matched_;
};

}  // namespace report
