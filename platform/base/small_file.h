// Small files read whole: system files (sysfs attributes, udev records, the mount
// table), never more than a limit the caller sets, and never waiting on a FIFO or a
// device.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

struct stat;

namespace platform {

// The content of the regular file at path, opened without waiting; nothing when it
// cannot be opened or read, is no regular file, or holds more than limit bytes (a file
// past the limit is unreadable, never read in part).
std::optional<std::string> ReadSmallFile(const std::string &path, std::size_t limit);

// The same for a file already opened for reading, read from where it stands.
std::optional<std::string> ReadSmallFile(int fd, std::size_t limit);

// The same for a file opened for reading whose status the caller has already taken from
// the same file (its path descriptor): the status is not asked again.
std::optional<std::string> ReadSmallFile(int fd, const struct stat &status, std::size_t limit);

// The same, read from the file's start whatever the descriptor's offset, which the read
// leaves where it was.
std::optional<std::string> ReadSmallFileFromStart(int fd, const struct stat &status, std::size_t limit);

// The same for a file of sysfs opened for reading, whose status is not asked: sysfs holds
// folders, links and regular files alone, a folder's read fails, and an attribute gives
// less than asked only at its end.
std::optional<std::string> ReadSysfsAttribute(int fd, std::size_t limit);

// The text without surrounding white space.
std::string_view Trimmed(std::string_view text);

// The text without the white space at its end.
std::string_view TrimmedEnd(std::string_view text);

}  // namespace platform
