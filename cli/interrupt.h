// Ctrl-C (SIGINT), SIGTERM and SIGHUP end kelmctl's waits at once. The signals are
// blocked in every thread and taken by one watching thread with sigwait(),
// so no handler runs at an arbitrary point: the watcher sets a flag and calls
// the cancel once. The run's cancel is one that stays (the driver's
// CancelForGood), so an operation that starts after the signal ends as well.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace cli {

class Interrupt {
 public:
  // Blocks SIGINT, SIGTERM, SIGHUP and the watcher's own stop signal in the calling
  // thread and in every thread it starts later: call first thing in main().
  static void BlockSignals();
  // Their default again, for a run that has no wait to end (ports).
  static void UnblockSignals();

  explicit Interrupt(std::function<void()> cancel);
  ~Interrupt();
  Interrupt(const Interrupt&) = delete;
  Interrupt& operator=(const Interrupt&) = delete;

  bool Requested() const { return requested_.load(std::memory_order_acquire); }

 private:
  void Watch();

  std::function<void()> cancel_;
  std::atomic<bool> requested_{false};
  std::mutex mutex_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace cli
