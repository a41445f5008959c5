// A flag that ends the waits of the link from another thread.
//
// The reply wait and the configuration pause look at it between their short
// sleeps (about 1 ms each), so a cancel takes effect within a couple of
// milliseconds without any wake-up machinery in the backends.
#pragma once

#include <atomic>

namespace serial {

class CancelFlag {
 public:
  void Cancel() { set_.store(true, std::memory_order_release); }
  void Reset() { set_.store(false, std::memory_order_release); }
  bool Cancelled() const { return set_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> set_{false};
};

}  // namespace serial
