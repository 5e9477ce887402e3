// Caption locks: how a top-level window shows its caption to the other programs of the
// same user, so that FindWindowW finds it there.
//
// A top-level window with a caption, on a display that shows it to the user, holds a
// shared flock on a file named after the caption in the user's runtime folder,
// $XDG_RUNTIME_DIR/memvista/. The lock goes when the window drops it or the process
// dies, so a file left by a killed process means nothing: only a held lock counts. Without XDG_RUNTIME_DIR, or when
// that folder is not a directory of the user's own that nobody else may write to, windows of other programs are not
// seen.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/base/unique_fd.h"

namespace platform::window {

// The folder that holds the caption locks, made when missing; nothing when there is no
// safe one (see above).
std::optional<std::string> CaptionLockFolder();

// The file name of a caption's lock: the caption's UTF-8 bytes in hex, or a hash of
// them when the hex would be too long for a file name.
std::string CaptionLockName(std::u16string_view caption);

// Whether some window of some process holds the lock of this caption now.
bool CaptionIsHeld(std::u16string_view caption);

class CaptionLock {
 public:
  // Takes the caption's lock; nothing when it cannot be taken.
  static std::optional<CaptionLock> Take(std::u16string_view caption);

 private:
  explicit CaptionLock(UniqueFd file) : file_(std::move(file)) {}
  UniqueFd file_;  // the lock goes with it
};

}  // namespace platform::window
