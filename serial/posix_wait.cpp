#include "serial/posix_wait.h"

#include <sys/prctl.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace serial {
namespace {

using std::chrono::nanoseconds;

// Without an eventfd (the process ran out of descriptors) the cancel can
// only be looked at: this often.
constexpr std::chrono::milliseconds kWithoutWakeUp{5};

timespec ToTimespec(nanoseconds d) {
  if (d < nanoseconds::zero()) d = nanoseconds::zero();
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(d);
  return {static_cast<time_t>(whole.count()), static_cast<long>((d - whole).count())};
}

// A reply's bytes are slept for until they are due, and the wait for its
// last byte must begin before that byte comes. Linux lets a sleep end up to
// the thread's timer slack late (50 us unless set) to gather wake-ups; two
// such sleeps in one reply overran its last byte at 38400 baud (one byte
// every 286 us) in about half the exchanges, which then ended at the sleep's
// end, some 0.07 ms after the byte. A slack of 1 us keeps the sleeps to
// their time; once per thread, at its first wait. (A wait of more than 50 ms
// still gets 0.1 % of its length, as every poll does.)
void KeepSleepsToTheirTime() {
  static thread_local const bool once = [] {
    (void)prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
    return true;
  }();
  (void)once;
}

}  // namespace

FdWait WaitFd(int fd, short events, Clock::TimePoint deadline, const CancelFlag* cancel,
              short& revents) {
  revents = 0;
  KeepSleepsToTheirTime();
  const int cancelFd = cancel != nullptr ? static_cast<int>(cancel->NativeHandle()) : -1;
  for (;;) {
    if (cancel != nullptr && cancel->Cancelled()) return FdWait::Cancelled;
    nanoseconds left = deadline - std::chrono::steady_clock::now();
    if (left <= nanoseconds::zero()) return FdWait::TimedOut;
    if (cancel != nullptr && cancelFd < 0) left = std::min<nanoseconds>(left, kWithoutWakeUp);
    pollfd p[2] = {{fd, events, 0}, {cancelFd, POLLIN, 0}};
    const timespec t = ToTimespec(left);
    const int n = ppoll(p, 2, &t, nullptr);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FdWait::Failed;
    }
    if (p[0].revents != 0) {
      revents = p[0].revents;
      return FdWait::Ready;
    }
    if (p[1].revents != 0) {
      if (cancel->Cancelled()) return FdWait::Cancelled;
      cancel->DropStaleWakeUp();
    }
  }
}

}  // namespace serial
