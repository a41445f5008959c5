// The one wait of the POSIX backends: ppoll on a descriptor and on the cancel's
// eventfd together, until the deadline. Signals do not shorten it.
#pragma once

#include <poll.h>

#include "serial/cancel.h"
#include "serial/clock.h"

namespace serial {

enum class FdWait { Ready, TimedOut, Cancelled, Failed };

// Until one of `events` on `fd` (the revents in `revents`), `cancel` (when
// given) or the steady clock passing `deadline`. Failed leaves errno set. A
// negative `fd` waits for the cancel or the deadline alone.
FdWait WaitFd(int fd, short events, Clock::TimePoint deadline, const CancelFlag* cancel,
              short& revents);

}  // namespace serial
