#include "serial/posix_wait.h"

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

}  // namespace

FdWait WaitFd(int fd, short events, Clock::TimePoint deadline, const CancelFlag* cancel,
              short& revents) {
  revents = 0;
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
