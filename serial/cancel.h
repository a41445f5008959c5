// A cancel that ends the link's waits from another thread, or from a signal
// handler.
//
// Every wait of the link watches it beside what it waits for. The OS object
// behind it (an eventfd on Linux, an event on Windows, made in the OS's own
// file; the flags are in cancel.cpp) wakes a sleeping wait the moment
// Cancel() is called, so no wait has to wake now and then to look at a flag;
// the flag beside it answers Cancelled() without a system call.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace serial {

// Two kinds of cancel share the flag: Cancel ends the operation in progress
// and is cleared by Reset when that operation ends (CLOSE COM); CancelForGood
// is never cleared, so that every later wait ends at once as well (closing
// the window, Ctrl-C, SIGTERM), however the operations follow each other.
// Both only store to atomics and write the OS object, so a signal handler may
// call them.
class CancelFlag {
 public:
  CancelFlag();
  ~CancelFlag();
  CancelFlag(const CancelFlag&) = delete;
  CancelFlag& operator=(const CancelFlag&) = delete;

  // Async-signal-safe: a lock-free store and one write to the OS object.
  void Cancel() noexcept;
  void CancelForGood() noexcept;
  // Clears Cancel, not CancelForGood, and empties the OS object unless the
  // cancel for good still stands; no system call while Cancel was not raised.
  void Reset() noexcept;
  bool Cancelled() const noexcept {
    return once_.load(std::memory_order_acquire) || forGood_.load(std::memory_order_acquire);
  }

  // Sleeps until `deadline` (steady clock) or until the flag is raised; false then.
  bool SleepUntil(std::chrono::steady_clock::time_point deadline) const;

  // The OS object a wait watches beside its device: the eventfd on Linux, an
  // event on Windows; -1 when the system could make none (out of descriptors),
  // and then the waits look at the flag every few milliseconds instead.
  intptr_t NativeHandle() const { return handle_; }
  // A Cancel that races with Reset may leave the OS object signalled with the
  // flag down. A wait that wakes on it so calls this and goes on waiting.
  void DropStaleWakeUp() const noexcept;

 private:
  void WakeWaits() noexcept;

  std::atomic<bool> once_{false};
  std::atomic<bool> forGood_{false};
  intptr_t handle_ = -1;
};

}  // namespace serial
