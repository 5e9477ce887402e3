#include "platform/window/reading_order.h"

#include <algorithm>

namespace platform::window {

namespace {

constexpr WORD kNoId = 0xFFFF;

}  // namespace

int CaptionIndexOf(const DLGTEMPLATE &form, std::size_t index) {
  if (index >= form.items.size()) return -1;
  const DialogItem &field = form.items[index];
  if (field.id == kNoId) return -1;
  int best = -1;
  for (std::size_t at = 0; at < form.items.size(); ++at) {
    const DialogItem &item = form.items[at];
    if (item.id != kNoId || item.itemClass != DialogItemClass::kStatic) continue;
    if (item.text == nullptr || item.text[0] == 0) continue;
    int middle = item.y + item.cy / 2;
    if (middle < field.y || middle > field.y + kTextLineHeight || item.x + item.cx > field.x) continue;
    if (best < 0 || item.x + item.cx > form.items[best].x + form.items[best].cx) best = static_cast<int>(at);
  }
  return best;
}

std::vector<std::size_t> ReadingOrder(const DLGTEMPLATE &form) {
  std::vector<std::size_t> order(form.items.size());
  for (std::size_t at = 0; at < order.size(); ++at) order[at] = at;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return form.items[a].y < form.items[b].y; });
  // Rows, each from its first (highest) item, then left to right in every row.
  for (std::size_t start = 0; start < order.size();) {
    std::size_t end = start + 1;
    while (end < order.size() && form.items[order[end]].y - form.items[order[start]].y < kTextLineHeight / 2) ++end;
    std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(start),
                     order.begin() + static_cast<std::ptrdiff_t>(end),
                     [&](std::size_t a, std::size_t b) { return form.items[a].x < form.items[b].x; });
    start = end;
  }
  return order;
}

}  // namespace platform::window
