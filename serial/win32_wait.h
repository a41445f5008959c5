// The one wait of the Windows part, as posix_wait.h is the POSIX one: one
// WaitForMultipleObjects on the event of what is awaited (a read, a socket)
// and the cancel's event, until the steady clock passes the deadline.
#pragma once

#include <windows.h>

#include <chrono>

#include "serial/cancel.h"
#include "serial/clock.h"

namespace serial {

enum class EventWait { Event, Cancelled, TimedOut, Failed };

// Until `event` (none: only the cancel and the deadline) is set, `cancel`
// (when given) is raised or the deadline passes. A wake-up by a cancel that
// was already reset is dropped and the wait goes on; without the cancel's
// event (the system made none) the cancel is looked at every few
// milliseconds. Failed leaves GetLastError set.
EventWait WaitForEvent(HANDLE event, Clock::TimePoint deadline, const CancelFlag* cancel);

// A time-out in the whole milliseconds Windows waits, rounded up, so that a
// wait never wakes before its deadline only to wait again for nothing.
DWORD WholeMs(std::chrono::nanoseconds left);

}  // namespace serial
