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
#include <vector>

#include "platform/base/unique_fd.h"

namespace platform::window {

// The requests to come to the front travel through a FIFO beside the lock file, which
// only the user can reach in that folder.
//
// The folder that holds the caption locks, made when missing; nothing when there is no
// safe one (see above).
std::optional<std::string> CaptionLockFolder();

// The file name of a caption's lock: the caption's UTF-8 bytes in hex, or a hash of
// them when the hex would be too long for a file name.
std::string CaptionLockName(std::u16string_view caption);

// Whether some window of some process holds the lock of this caption now.
bool CaptionIsHeld(std::u16string_view caption);

// The look for a caption of a program whose windows the user sees, and the claim on it in
// one atomic step: of any number of programs that look at the same instant, exactly one
// finds nobody and reserves the caption. The reservation is an exclusive lock on the
// caption's file; it stays with the process until one of its windows takes that caption
// (the lock passes to the window) or the process ends.
enum class CaptionClaim {
  kHeldElsewhere,  // a window of another program, or another program's reservation, has it
  kReserved,       // it is this process's now (also when it was already)
  kUnavailable,    // no safe folder, or the file cannot be locked: nothing can be told
};
CaptionClaim ReserveCaption(std::u16string_view caption);

class CaptionLock {
 public:
  // Takes the caption's lock (the process's reservation of it, when there is one);
  // nothing when it cannot be taken. The holder also listens for requests to bring its
  // window to the front.
  static std::optional<CaptionLock> Take(std::u16string_view caption);

  // A descriptor that becomes readable when another program of the same user asks for
  // the window to come to the front (ReadFrontRequests); -1 when there is none.
  int FrontRequests() const { return front_.get(); }

 private:
  CaptionLock(UniqueFd file, UniqueFd front) : file_(std::move(file)), front_(std::move(front)) {}
  UniqueFd file_;   // the lock goes with it
  UniqueFd front_;  // the holder's end of the caption's request pipe
};

// Asks the window that holds the caption's lock to come to the front, passing the
// desktop's activation token (at most kLongestToken bytes, no newline; may be empty).
// False when no window listens or the request cannot be written.
bool AskToFront(std::u16string_view caption, std::string_view activationToken);
inline constexpr std::size_t kLongestToken = 1024;

// The requests that have come on a lock's FrontRequests descriptor, one activation token
// each (possibly empty), read without waiting.
std::vector<std::string> ReadFrontRequests(int descriptor);

}  // namespace platform::window
