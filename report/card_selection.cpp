#include "report/card_selection.h"

#include <string_view>

#include "platform/base/wide_text.h"

namespace report {

namespace {

// A folder named with slashes at its end ("/media/CARD/") is the same folder.
std::string_view WithoutEndSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

bool Names(std::string_view wanted, const ReportedCard &card) {
  if (wanted == WideToBytes(card.texts.card)) return true;
  if (!card.description) return false;
  if (!card.description->mountPoint.empty() && WithoutEndSlashes(wanted) == card.description->mountPoint) return true;
  return !card.description->device.empty() && wanted == card.description->device;
}

}  // namespace

bool CardSelection::Selects(const ReportedCard &card) {
  if (names_.empty()) return true;
  bool selected = false;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (!Names(names_[i], card)) continue;
    matched_[i] = true;
    selected = true;
  }
  return selected;
}

std::vector<std::string> CardSelection::Unmatched() const {
  std::vector<std::string> unmatched;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (!matched_[i]) unmatched.push_back(names_[i]);
  }
  return unmatched;
}

}  // namespace report
