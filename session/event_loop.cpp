/*
 * Runs an owner's work on one thread by turning flags and deadlines into one action at a time.
 * Await picks the next action under the mutex, or sleeps until one is due; RunUntil then carries
 * it out with the mutex released, so the driver and the tick may call back into the loop. Wake and
 * Quit set a flag and notify, which ends the sleep.
 */
#include "session/event_loop.h"

#include <algorithm>

namespace session {

void EventLoop::Every(std::chrono::milliseconds interval, std::function<void()> tick) {
  const std::lock_guard<std::mutex> lock(mutex_);
  interval_ = interval;
  tick_ = std::move(tick);
  tickAt_ = Clock::now();
}

void EventLoop::StopTicks() {
  const std::lock_guard<std::mutex> lock(mutex_);
  tickAt_.reset();
}

void EventLoop::Quit() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
}

void EventLoop::Wake() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
  }
  wake_.notify_all();
}

void EventLoop::StartRetryTimer(std::chrono::milliseconds delay) {
  const std::lock_guard<std::mutex> lock(mutex_);
  retryAt_ = Clock::now() + delay;
}

void EventLoop::StopRetryTimer() {
  const std::lock_guard<std::mutex> lock(mutex_);
  retryAt_.reset();
}

EventLoop::Next EventLoop::Await(const std::function<bool()>& done) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (quit_) return Next::Quit;
    if (woken_) {
      // Several Wakes before this point merge into one Deliver.
      woken_ = false;
      return Next::Deliver;
    }
    const auto now = Clock::now();
    if (retryAt_ && now >= *retryAt_) {
      // The retry fires once; clearing it before RetryDue runs lets that call start a new one.
      retryAt_.reset();
      return Next::Retry;
    }
    if (tickAt_ && now >= *tickAt_) return Next::Tick;
    std::optional<Clock::time_point> due = retryAt_;
    if (tickAt_ && (!due || *tickAt_ < *due)) due = tickAt_;
    if (due) {
      wake_.wait_until(lock, *due);
    } else {
      // Nothing is due: only a Wake or a Quit can change what `done` says.
      lock.unlock();
      if (done && done()) return Next::Quit;
      lock.lock();
      // A Wake or Quit that came while the mutex was free for `done` has already notified, so
      // waiting without this check could sleep through it.
      if (!quit_ && !woken_) wake_.wait(lock);
    }
  }
}

void EventLoop::RunUntil(const std::function<bool()>& done) {
  while (!(done && done())) {
    switch (Await(done)) {
      case Next::Quit:
        return;
      case Next::Deliver:
        if (driver_) driver_->TakeDelivered();
        break;
      case Next::Retry:
        if (driver_) driver_->RetryDue();
        break;
      case Next::Tick: {
        std::function<void()> tick;
        std::chrono::milliseconds interval;
        Clock::time_point due;
        {
          const std::lock_guard<std::mutex> lock(mutex_);
          tick = tick_;
          interval = interval_;
          due = *tickAt_;
        }
        if (tick) tick();
        const std::lock_guard<std::mutex> lock(mutex_);
        // With a 1000 ms interval, a 300 ms tick is followed 1000 ms after it was due, a 2500 ms
        // one at once. A tick that called StopTicks stays stopped.
        if (tickAt_) tickAt_ = std::max(due + interval, Clock::now());
        break;
      }
    }
  }
}

}  // namespace session
