// A flag that ends the waits of the link from another thread.
//
// The reply wait and the configuration pause look at it between their short
// sleeps (about 1 ms each), so a cancel takes effect within a couple of
// milliseconds without any wake-up machinery in the backends.
#pragma once

#include <atomic>

namespace serial {

// Two kinds of cancel share the flag: Cancel ends the operation in progress
// and is cleared by Reset when that operation ends (CLOSE COM); CancelForGood
// is never cleared, so that every later wait ends at once as well (closing
// the window, Ctrl-C, SIGTERM), however the operations follow each other.
// Both only store to atomics, so a signal handler may call them.
class CancelFlag {
 public:
  void Cancel() { once_.store(true, std::memory_order_release); }
  void CancelForGood() { forGood_.store(true, std::memory_order_release); }
  // Clears Cancel, not CancelForGood.
  void Reset() { once_.store(false, std::memory_order_release); }
  bool Cancelled() const {
    return once_.load(std::memory_order_acquire) || forGood_.load(std::memory_order_acquire);
  }

 private:
  std::atomic<bool> once_{false};
  std::atomic<bool> forGood_{false};
};

}  // namespace serial
