// Line settings of a terminal device through termios2 (BOTHER), so that any
// rate works, 14400 and 28800 included. Kept apart from <termios.h>, whose
// definitions clash with the kernel's <asm/termbits.h>.
#pragma once

#include <cstdint>

#include "serial/backend.h"

namespace serial {

// Puts fd into raw binary mode with the given rate and framing: no echo, no
// canonical input, no signals, no CR/LF translation, no software or
// hardware flow control, receiver on, modem lines ignored (CLOCAL),
// VMIN = 1, VTIME = 0 (on a non-blocking descriptor: EAGAIN when nothing
// waits, 0 bytes only after a hang-up). Reads the line back: a rate more than 2% off what was
// asked is ERANGE, framing the device did not keep is EINVAL; otherwise
// returns errno, or 0.
int ApplyTermios2(int fd, const LineSettings& settings);

// Raw binary mode as above, receiver on, modem lines ignored, no hardware
// flow control, at the rate and framing the line already has: what a port
// is in from the moment it is opened. Returns errno, or 0.
int MakeLineRaw(int fd);

// The whole terminal state (flags, control characters, rates) as the kernel
// keeps it, to be put back unchanged.
struct SavedTermios2 {
  alignas(4) unsigned char bytes[44];
};
// Returns errno, or 0.
int SaveTermios2(int fd, SavedTermios2& out);
int RestoreTermios2(int fd, const SavedTermios2& saved);

// Reads the settings back (works on the master side of a pseudo terminal,
// where the kernel reports the slave's settings). Returns errno, or 0.
int ReadTermios2(int fd, LineSettings& out);

}  // namespace serial
