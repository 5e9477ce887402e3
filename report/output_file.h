// A report written into a file the way readers of a folder want it (the node exporter's
// textfile collector among them): whole or not at all.
#pragma once

#include <string>
#include <string_view>

namespace report {

// Writes all of text to the descriptor, however many writes that takes (a write cut
// short by a signal is taken up again). 0 when all of it was written; else the errno of
// the write that failed (EIO for one that wrote nothing).
int WriteWhole(int fd, std::string_view text);

// Writes text into a new temporary file in the folder of path (named ".NAME.XXXXXX", so a
// reader of "*.prom" files never sees it), flushes it to the disk and renames it to path,
// readable by all as far as the umask allows. "" on success; else one line saying what
// failed, and the temporary file is gone.
std::string WriteFileAtomically(const std::string &path, const std::string &text);

}  // namespace report
