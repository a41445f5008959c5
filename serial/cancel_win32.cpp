// The cancel's OS object on Windows: a manual-reset event, which Cancel()
// sets and every wait watches beside its device (WaitForMultipleObjects).
// Ctrl-C reaches the process on a thread of its own, not as a signal, so
// setting the event from there is an ordinary call.
#include <windows.h>

#include <chrono>
#include <thread>

#include "serial/cancel.h"
#include "serial/win32_wait.h"

namespace serial {
namespace {

HANDLE Event(intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

CancelFlag::CancelFlag() {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  handle_ = event != nullptr ? reinterpret_cast<intptr_t>(event) : -1;
}

CancelFlag::~CancelFlag() {
  if (handle_ != -1) CloseHandle(Event(handle_));
}

void CancelFlag::WakeWaits() noexcept {
  if (handle_ != -1) SetEvent(Event(handle_));
}

void CancelFlag::DropStaleWakeUp() const noexcept {
  if (handle_ != -1) ResetEvent(Event(handle_));
}

bool CancelFlag::SleepUntil(std::chrono::steady_clock::time_point deadline) const {
  for (;;) {
    switch (WaitForEvent(nullptr, deadline, this)) {
      case EventWait::Cancelled:
        return false;
      case EventWait::TimedOut:
        return true;
      case EventWait::Event:
        break;  // not without an event of its own
      case EventWait::Failed:
        // No busy loop while the system cannot wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        break;
    }
  }
}

}  // namespace serial
