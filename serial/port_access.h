// The facts behind a refused open, for the operator's message: who owns the
// device, and which program holds it.
#pragma once

#include <string>
#include <string_view>

#include "serial/error.h"

namespace serial {

// "minicom (pid 4242)" for a process that has `device` open: the one that
// holds its lock (ours or another tool's flock, from /proc/locks), else any
// other process with it open, else this one; empty when none is found. Looks
// at no more than a few thousand descriptors under /proc.
std::string FindHolder(const std::string& device);
// The same, leaving this process out: empty when no other process has it open.
std::string FindOtherHolder(const std::string& device);

// The pid of the FLOCK lock in `locks` (the text of /proc/locks) on the file
// with inode `inode` on the filesystem `major`:`minor`; 0 when there is none.
// Waiters ("->" lines) and other lock kinds are passed over.
long FlockHolder(std::string_view locks, unsigned major, unsigned minor, unsigned long inode);

// Fills owner, group and groupMayOpen of a PermissionDenied error, and the
// holder of a Busy one, from the device named in it. Other errors pass as
// they are.
Error WithAccessFacts(Error e);

}  // namespace serial
