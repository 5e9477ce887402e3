// A reader's look at what the windows hold, with no copy through a buffer of the
// reader's: a window's text, as GetWindowTextW gives it whole, and a combo box entry's
// text, as CB_GETLBTEXT gives it. A view stands until the window's text or entries
// change or the window goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/window_api.h"

namespace platform::window {

// A window's text, as GetWindowTextW gives it whole, and when it was last set: the count
// of TextSettings() right after that setting (0 for a text never set since the window was
// made).
struct WindowTextState {
  std::u16string_view text;
  std::uint64_t setAt;
};

// How often the text of any window was set so far: every setting counts, the same text
// again too, so a window whose setAt is past the count taken at some moment was set after
// that moment.
std::uint64_t TextSettings();

// The text of a window and when it was last set; nothing for a handle that is not a
// window, with the last error ERROR_INVALID_WINDOW_HANDLE, as GetWindowTextW tells it.
std::optional<WindowTextState> TextState(HWND window);

// Where an entry's text stands in the block of its list's texts.
struct EntrySpan {
  std::size_t start;
  std::size_t length;
};

// The texts of a combo box's entries, in the list's order, as CB_GETLBTEXT gives each.
class EntryTexts {
 public:
  EntryTexts(std::u16string_view block, std::span<const EntrySpan> spans) : block_(block), spans_(spans) {}
  std::size_t Size() const { return spans_.size(); }
  std::u16string_view At(std::size_t at) const { return {block_.data() + spans_[at].start, spans_[at].length}; }

 private:
  std::u16string_view block_;
  std::span<const EntrySpan> spans_;
};

// The text of a combo box's entry at position; nothing for a window that is not a combo
// box, or a position with no entry.
std::optional<std::u16string_view> EntryText(HWND list, std::size_t position);

// The texts of a combo box's entries, in the list's order, as CB_GETLBTEXT gives each;
// nothing for a window that is not a combo box.
std::optional<EntryTexts> EntriesOf(HWND list);

}  // namespace platform::window
