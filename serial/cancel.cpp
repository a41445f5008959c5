// The cancel's part that is the same on every system: the flags, and when the
// OS object (cancel_eventfd.cpp, cancel_win32.cpp) is woken or emptied.
#include "serial/cancel.h"

namespace serial {

void CancelFlag::Cancel() noexcept {
  once_.store(true, std::memory_order_release);
  WakeWaits();
}

void CancelFlag::CancelForGood() noexcept {
  forGood_.store(true, std::memory_order_release);
  WakeWaits();
}

// The flag goes down first. A Cancel that comes in between raises it again
// and is never lost: every wait looks at the flag before it sleeps, and a
// wake-up the emptying missed is a stale one for DropStaleWakeUp.
void CancelFlag::Reset() noexcept {
  if (!once_.exchange(false, std::memory_order_acq_rel)) return;
  if (!forGood_.load(std::memory_order_acquire)) DropStaleWakeUp();
}

}  // namespace serial
