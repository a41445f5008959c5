/*
 * Waits in rounds that check the cancel, then the deadline, then sleep, so a raised cancel wins
 * over a passed deadline.
 */
#include "serial/win32_wait.h"

#include <algorithm>

namespace serial {

DWORD WholeMs(std::chrono::nanoseconds left) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  // Time already past gives 0; the cap stays one below INFINITE, which would never time out.
  return static_cast<DWORD>(std::clamp<long long>(ms, 0, INFINITE - 1));
}

EventWait WaitForEvent(HANDLE event, Clock::TimePoint deadline, const CancelFlag* cancel) {
  constexpr std::chrono::milliseconds kWithoutEvent{5};
  const HANDLE cancelEvent = cancel != nullptr && cancel->NativeHandle() != -1
                                 ? reinterpret_cast<HANDLE>(cancel->NativeHandle())
                                 : nullptr;
  HANDLE events[2];
  DWORD count = 0;
  if (event != nullptr) events[count++] = event;
  if (cancelEvent != nullptr) events[count++] = cancelEvent;
  for (;;) {
    if (cancel != nullptr && cancel->Cancelled()) return EventWait::Cancelled;
    auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::nanoseconds::zero()) return EventWait::TimedOut;
    if (cancel != nullptr && cancelEvent == nullptr)
      left = std::min<std::chrono::nanoseconds>(left, kWithoutEvent);
    // WaitForMultipleObjects refuses a count of 0, hence SleepEx; its result 0 equals
    // WAIT_OBJECT_0, so the tests below check the handles too.
    const DWORD woke = count > 0 ? WaitForMultipleObjects(count, events, FALSE, WholeMs(left))
                                 : SleepEx(WholeMs(left), FALSE);
    if (woke == WAIT_FAILED) return EventWait::Failed;
    if (event != nullptr && woke == WAIT_OBJECT_0) return EventWait::Event;
    // The cancel's handle is last: index 1 after an event, 0 alone. Left set with no cancel
    // raised, it would end each later round at once.
    if (cancelEvent != nullptr && woke == WAIT_OBJECT_0 + count - 1 && !cancel->Cancelled())
      cancel->DropStaleWakeUp();
  }
}

}  // namespace serial
