// The cancel's OS object on Linux: an eventfd, which Cancel() writes and every
// wait polls beside its device.
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <thread>

#include "serial/cancel.h"
#include "serial/posix_wait.h"

namespace serial {

CancelFlag::CancelFlag() : handle_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

CancelFlag::~CancelFlag() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

// A signal handler may run these: errno is kept, and neither the store nor
// write() takes a lock. A full counter (EAGAIN) is already signalled.
void CancelFlag::WakeWaits() noexcept {
  if (handle_ < 0) return;
  const int saved = errno;
  const uint64_t one = 1;
  (void)!::write(static_cast<int>(handle_), &one, sizeof one);
  errno = saved;
}

void CancelFlag::DropStaleWakeUp() const noexcept {
  if (handle_ < 0) return;
  uint64_t count = 0;
  (void)!::read(static_cast<int>(handle_), &count, sizeof count);
}

bool CancelFlag::SleepUntil(std::chrono::steady_clock::time_point deadline) const {
  short revents = 0;
  for (;;) {
    switch (WaitFd(-1, 0, deadline, this, revents)) {
      case FdWait::Cancelled:
        return false;
      case FdWait::TimedOut:
        return true;
      case FdWait::Ready:
        break;  // not without a descriptor
      case FdWait::Failed:
        // Out of kernel memory: no busy loop while it lasts.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        break;
    }
  }
}

}  // namespace serial
