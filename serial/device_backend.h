// The Backend for a serial device of this system, from the OS part the build
// chose: PosixBackend (termios2) on Linux, Win32Backend on Windows.
#pragma once

#include <memory>

#include "serial/backend.h"

namespace serial {

std::unique_ptr<Backend> MakeDeviceBackend();

}  // namespace serial
