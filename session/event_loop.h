// A small event loop for an owner of the driver that has none of its own
// (kelmctl): it hands the driver its results when woken, keeps the driver's
// retry timer and a poll clock, and runs until its owner is done or told to
// quit. Wake and Quit may be called from any thread (the port watcher, the
// signal watcher); everything else from the loop's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

#include "session/driver.h"

namespace session {

class EventLoop : public DriverHost {
 public:
  using Clock = std::chrono::steady_clock;

  // The driver whose results and retries this loop runs; before Run.
  void Bind(Driver& driver) { driver_ = &driver; }
  // Calls `tick` now and then every `interval`, counted from the start of one
  // tick to the start of the next; a tick that falls behind (a long reply
  // wait) is followed by the next at once, without a burst to catch up.
  void Every(std::chrono::milliseconds interval, std::function<void()> tick);
  void StopTicks();
  // Runs until `done()` holds (asked after each thing the loop did) or Quit.
  void RunUntil(const std::function<bool()>& done);
  // Ends RunUntil, now and at any later call.
  void Quit();

  // --- DriverHost ---
  void Wake() override;
  void StartRetryTimer(std::chrono::milliseconds delay) override;
  void StopRetryTimer() override;

 private:
  // What to do next, under the lock; waits until something is due.
  enum class Next { Quit, Deliver, Retry, Tick };
  Next Await(const std::function<bool()>& done);

  Driver* driver_ = nullptr;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool woken_ = false;
  bool quit_ = false;
  std::optional<Clock::time_point> retryAt_;
  std::optional<Clock::time_point> tickAt_;
  std::chrono::milliseconds interval_{0};
  std::function<void()> tick_;
};

}  // namespace session
