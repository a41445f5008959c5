// Windows' error codes (GetLastError, WSAGetLastError) in the serial layer's
// terms: the one place that maps them, as KindFromErrno does for errno.
#pragma once

#include <string>

#include "serial/error.h"

namespace serial {

// The kind for a code at the open of a port or a connection. Access denied
// is Busy: Windows says so when another program has the port open.
ErrorKind KindFromWin32(unsigned long code);
// Whether a code from a port that was open means it went away (the adapter
// unplugged: its driver fails every request from then on).
bool Win32MeansLoss(unsigned long code);
// The system's own words for a code (FormatMessage), without the full stop
// and line break it ends with; "error N" where the system has none.
std::string Win32Text(unsigned long code);
// An Error of KindFromWin32's kind with Win32Text as its OS message.
Error ErrorFromWin32(unsigned long code, const std::string& device);

}  // namespace serial
