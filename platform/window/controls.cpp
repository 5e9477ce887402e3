// What the controls do with the messages they understand: statics only show their text
// or icon; the drop-down list combo box keeps its entries and selection.
#include <algorithm>
#include <string>
#include <string_view>

#include "platform/base/wide_text.h"
#include "platform/window/window_table.h"

namespace platform::window {

namespace {

// Case folding for the sorted list: ASCII, Latin-1 and the Latin Extended-A pairs.
// Other characters sort by their code.
char16_t Fold(char16_t unit) {
  if (unit < 0x80) return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 0x20) : unit;
  if (unit >= 0xC0 && unit <= 0xDE && unit != 0xD7) return static_cast<char16_t>(unit + 0x20);
  if (unit == 0x178) return 0xFF;
  if (unit >= 0x100 && unit <= 0x17F && unit != 0x130 && unit != 0x131 && unit != 0x138 && unit != 0x149 &&
      unit != 0x17F) {
    bool oddPairs = (unit >= 0x139 && unit <= 0x148) || (unit >= 0x179 && unit <= 0x17E);
    if (oddPairs) return (unit & 1) != 0 ? static_cast<char16_t>(unit + 1) : unit;
    return static_cast<char16_t>(unit | 1);
  }
  return unit;
}

// Whether a sorts before b without regard to case. Equal units fold alike: the units both
// texts start with are passed over first.
bool LessIgnoringCase(std::u16string_view a, std::u16string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = CommonStart(a, b); i < common; ++i) {
    if (a[i] == b[i]) continue;  // equal units fold alike
    char16_t x = Fold(a[i]);
    char16_t y = Fold(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

bool HasEntry(const Window &box, WPARAM position) {
  return position < box.entries.Size();
}

LRESULT ComboBoxProcedure(Window &box, UINT message, WPARAM first, LPARAM second) {
  switch (message) {
    case CB_ADDSTRING: {
      const auto *text = reinterpret_cast<const WCHAR *>(second);
      if (text == nullptr) return CB_ERR;
      const std::u16string_view entry(text);
      const EntryTexts listed = box.entries.Texts();
      std::size_t at = listed.Size();
      // After the entries that sort the same, so equal texts keep their order; an entry
      // that sorts after the last one (as the entries of a sorted enumeration do) goes at
      // the end with one comparison.
      if ((box.style & CBS_SORT) != 0 && at > 0 && LessIgnoringCase(entry, listed.At(at - 1))) {
        std::size_t low = 0;  // the first entry that entry sorts before is in [low, at)
        while (low < at) {
          const std::size_t middle = low + (at - low) / 2;
          if (LessIgnoringCase(entry, listed.At(middle))) {
            at = middle;
          } else {
            low = middle + 1;
          }
        }
      }
      auto position = static_cast<int>(at);
      box.entries.Insert(at, entry);
      if (box.selection >= position) ++box.selection;  // the selected entry stays selected
      TellListChanged(box);
      return position;
    }
    case CB_DELETESTRING: {
      // The entries after it move up; a selection after it stays on its entry, and the
      // deleted entry's selection goes.
      if (!HasEntry(box, first)) return CB_ERR;
      auto position = static_cast<int>(first);
      box.entries.Erase(first);
      if (box.selection == position) box.selection = -1;
      if (box.selection > position) --box.selection;
      TellListChanged(box);
      return static_cast<LRESULT>(box.entries.Size());
    }
    case CB_GETCOUNT:
      return static_cast<LRESULT>(box.entries.Size());
    case CB_GETCURSEL:
      return box.selection;
    case CB_SETCURSEL:
      // From the program: moves the selection and tells nobody. Out of range or -1
      // clears it.
      box.selection = HasEntry(box, first) ? static_cast<int>(first) : -1;
      TellListChanged(box);
      return box.selection >= 0 ? box.selection : CB_ERR;
    case CB_GETLBTEXT: {
      // The buffer has no size: callers ask CB_GETLBTEXTLEN first.
      auto *buffer = reinterpret_cast<WCHAR *>(second);
      if (buffer == nullptr || !HasEntry(box, first)) return CB_ERR;
      const std::u16string_view entry = box.entries.At(first);
      entry.copy(buffer, entry.size());
      buffer[entry.size()] = 0;
      return static_cast<LRESULT>(entry.size());
    }
    case CB_GETLBTEXTLEN:
      return HasEntry(box, first) ? static_cast<LRESULT>(box.entries.At(first).size()) : CB_ERR;
    case CB_RESETCONTENT:
      box.entries.Clear();
      box.selection = -1;
      TellListChanged(box);
      return 0;
    default:
      return DefWindowProcW(box.handle, message, first, second);
  }
}

}  // namespace

LRESULT ControlProcedure(Window &window, UINT message, WPARAM first, LPARAM second) {
  if (window.kind == WindowKind::kComboBox) return ComboBoxProcedure(window, message, first, second);
  return DefWindowProcW(window.handle, message, first, second);
}

}  // namespace platform::window
