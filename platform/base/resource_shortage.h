// Calls that fail for want of descriptors or memory (EMFILE, ENFILE, ENOMEM): such a
// failure says nothing about what was asked for, so it is never taken for its absence.
// The platform notes it where the call fails, and a program that reports facts asks
// afterwards whether everything it read was read in full.
#pragma once

namespace platform {

// Notes error when it is a shortage of descriptors or memory; returns it unchanged, so
// that a caller can note on the way: Refused(NoteShortage(errno)).
int NoteShortage(int error);

// The first shortage noted in this process; 0 when there was none.
int FirstShortage();

}  // namespace platform
