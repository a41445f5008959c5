// The facts behind a refused open, for the operator's message: who owns the
// device, and which program holds it.
#pragma once

#include <string>

#include "serial/error.h"

namespace serial {

// "minicom (pid 4242)" for a process that has `device` open, another
// process preferred to this one; empty when none is found. Looks at no more
// than a few thousand descriptors under /proc.
std::string FindHolder(const std::string& device);

// Fills owner, group and groupMayOpen of a PermissionDenied error, and the
// holder of a Busy one, from the device named in it. Other errors pass as
// they are.
Error WithAccessFacts(Error e);

}  // namespace serial
