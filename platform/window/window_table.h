// The window core's table of windows: what each HWND is, and the calls every window
// operation shares. Internal to the window core.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/last_error.h"
#include "platform/base/numbered_slots.h"
#include "platform/window/caption_lock.h"
#include "platform/window/display_driver.h"
#include "platform/window/window_reading.h"
#include "platform/window_api.h"

namespace platform::window {

// A combo box's entries, in the list's order. Their texts stand one after the other in
// one block, so that an entry takes no block of its own; a list emptied keeps the block's
// room for the entries added after, and the room of entries taken out one by one is
// given back when the block would grow.
class ComboEntries {
 public:
  std::size_t Size() const { return spans_.size(); }
  std::u16string_view At(std::size_t at) const { return Texts().At(at); }
  EntryTexts Texts() const { return EntryTexts(texts_, spans_); }

  // Puts text in at position at (at most Size()); the entries from there on move back one.
  void Insert(std::size_t at, std::u16string_view text) {
    if (texts_.size() + text.size() > texts_.capacity() && unused_ > 0) {
      if (Holds(text)) return Insert(at, std::u16string(text));  // a text of the block itself
      Compact();
    }
    spans_.insert(spans_.begin() + static_cast<std::ptrdiff_t>(at), {texts_.size(), text.size()});
    texts_.append(text);
  }
  // Takes the entry at position at out (at < Size()); those after it move up one.
  void Erase(std::size_t at) {
    unused_ += spans_[at].length;
    spans_.erase(spans_.begin() + static_cast<std::ptrdiff_t>(at));
  }
  // Takes every entry out.
  void Clear() {
    spans_.clear();
    texts_.clear();
    unused_ = 0;
  }

  // The entries as a display's hook takes them, copied from the block as they stand now.
  std::span<const std::u16string> Shown() {
    shown_.resize(spans_.size());
    for (std::size_t at = 0; at < spans_.size(); ++at) shown_[at].assign(At(at));
    return shown_;
  }

 private:
  bool Holds(std::u16string_view text) const {
    return !text.empty() && text.data() >= texts_.data() && text.data() < texts_.data() + texts_.size();
  }
  // Drops the texts of the entries taken out, keeping the others' order.
  void Compact() {
    std::u16string kept;
    kept.reserve(texts_.size() - unused_);
    for (EntrySpan &span : spans_) {
      const std::size_t start = kept.size();
      kept.append(At(static_cast<std::size_t>(&span - spans_.data())));
      span.start = start;
    }
    texts_.swap(kept);
    unused_ = 0;
  }

  std::u16string texts_;               // the texts of the entries, and of those taken out
  std::vector<EntrySpan> spans_;       // of each entry's text in texts_, in the list's order
  std::size_t unused_ = 0;             // units of texts_ that no entry holds
  std::vector<std::u16string> shown_;  // what Shown() gave last
};

struct Window {
  HWND handle = nullptr;
  WindowKind kind = WindowKind::kStatic;
  HWND parent = nullptr;
  std::vector<HWND> children;  // in creation order
  std::vector<int> childIds;   // the id of each of children, in the same order
  // Where GetDlgItem found a child of an id, in a slot for the id's last bits: a place
  // stands while children are only added after it, and every one is dropped when a child
  // goes.
  struct FoundItem {
    int id = 0;
    std::size_t at = static_cast<std::size_t>(-1);  // in children; none
  };
  std::array<FoundItem, 8> foundItems{};
  int id = 0;
  DWORD style = 0;
  std::u16string text;
  std::uint64_t textSetAt = 0;  // table::textSettings right after its text was last set; 0 for never
  RECT rect{};                  // pixels: on the screen for a top-level window, in the parent for a child
  bool visible = false;
  bool destroying = false;
  DLGPROC procedure = nullptr;  // dialogs only
  BaseUnits baseUnits = kDefaultBaseUnits;
  std::u16string fontName;  // dialogs only
  int pointSize = 0;
  const IconImage *icon = nullptr;
  // Combo boxes
  ComboEntries entries;
  int selection = -1;
  // Top-level windows on a display that shows them to the user hold their caption's
  // lock, so that the user's other programs find them.
  bool shownToUser = false;
  std::optional<CaptionLock> captionLock;
};

namespace table {

// Handles count up from here in steps of 4, so none is ever used twice; the values
// below are kept for handles that stand for windows of other programs.
inline constexpr std::uintptr_t kFirstHandle = 0x10004;
inline constexpr std::uintptr_t kHandleStep = 4;

// The windows by their handles. Only the functions below use it.
inline NumberedSlots<std::unique_ptr<Window>, kHandleStep> windows(kFirstHandle);
// How often the text of any window was set so far.
inline std::uint64_t textSettings = 0;

}  // namespace table

// Adds a window and gives it a new handle; handles are never used twice.
Window &AddWindow(std::unique_ptr<Window> window);
// The window of a handle, or null for a handle that is not (or no longer) a window.
// Looked up where it is asked, as every window call asks it.
inline Window *Find(HWND handle) {
  std::unique_ptr<Window> *slot = table::windows.Find(reinterpret_cast<std::uintptr_t>(handle));
  return slot != nullptr ? slot->get() : nullptr;
}
// The same, and a handle that is no window sets the last error to
// ERROR_INVALID_WINDOW_HANDLE.
inline Window *FindOrFail(HWND handle) {
  Window *window = Find(handle);
  if (window == nullptr) return platform::FailWith(ERROR_INVALID_WINDOW_HANDLE, window);
  return window;
}
// Removes a window from the table (its children are not touched).
void Remove(HWND handle);
// Every top-level window, oldest first.
std::vector<HWND> TopLevelWindows();

// The window's rectangle on the screen.
RECT ScreenRect(const Window &window);

// Tells the display that a combo box's entries or selection changed, where it takes lists.
void TellListChanged(Window &box);

// Sets a window's text, tells the display and renews a top-level window's caption lock.
void ChangeText(Window &window, std::u16string_view text);

// A top-level window shown to the user takes the lock of its present caption (the old
// one goes after the new one is held), and the display's wait listens for requests to
// bring it to the front. Any other window holds no lock.
void HoldCaption(Window &window);

// The dialog a window belongs to: itself for a dialog, else its nearest dialog ancestor.
HWND OwningDialog(HWND handle);

// Sends a message to a window's procedure: a dialog's procedure, or a control's own
// handling. Returns 0 for a handle that is not a window.
LRESULT Deliver(HWND handle, UINT message, WPARAM first, LPARAM second);

// A control's own handling of the messages it understands; DefWindowProcW for the rest.
LRESULT ControlProcedure(Window &window, UINT message, WPARAM first, LPARAM second);

// The text messages every window answers the same way.
std::optional<LRESULT> TextMessage(Window &window, UINT message, WPARAM first, LPARAM second);

// Drops the queued messages of a window that has gone.
void ForgetQueuedMessages(HWND handle);

}  // namespace platform::window
