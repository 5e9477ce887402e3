// A report written into a file the way readers of a folder want it (the node exporter's
// textfile collector among them): whole or not at all.
#pragma once

#include <string>

namespace report {

// Writes text into a new temporary file in the folder of path (named ".NAME.XXXXXX", so a
// reader of "*.prom" files never sees it), flushes it to the disk and renames it to path,
// readable by all as far as the umask allows. "" on success; else one line saying what
// failed, and the temporary file is gone.
std::string WriteFileAtomically(const std::string &path, const std::string &text);

}  // namespace report
