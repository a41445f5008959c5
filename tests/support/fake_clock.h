// A clock the test advances. The product's waits run on it unchanged and
// take no real time: a wait that nothing ends moves the clock to its
// deadline, and events the test scheduled (a byte arriving, a cancel, a table
// changed mid-wait) happen at their own moment on the way.
#pragma once

#include <chrono>
#include <functional>
#include <map>

#include "serial/clock.h"

namespace test_support {

class FakeClock : public serial::Clock {
 public:
  using Duration = std::chrono::nanoseconds;

  // A start that looks like a real time, never the epoch.
  FakeClock() : now_(std::chrono::steady_clock::now()) {}

  TimePoint Now() const override { return now_; }
  // `event` runs when the clock reaches `at`; events due together run in the
  // order they were scheduled.
  void At(TimePoint at, std::function<void()> event) { events_.emplace(at, std::move(event)); }
  void After(Duration delay, std::function<void()> event) { At(now_ + delay, std::move(event)); }
  // Moves to `to`, running each event due on the way at its own time.
  void AdvanceTo(TimePoint to) {
    while (!events_.empty() && events_.begin()->first <= to) {
      auto first = events_.begin();
      if (first->first > now_) now_ = first->first;
      std::function<void()> event = std::move(first->second);
      events_.erase(first);
      event();
    }
    if (to > now_) now_ = to;
  }
  void Advance(Duration by) { AdvanceTo(now_ + by); }
  // The next event's time, or `otherwise` when none comes before it.
  TimePoint NextEventOr(TimePoint otherwise) const {
    return events_.empty() || events_.begin()->first > otherwise ? otherwise
                                                                 : events_.begin()->first;
  }

  // Each sleep is a wake-up the product asked the OS for.
  bool SleepUntil(TimePoint deadline, const serial::CancelFlag* cancel) override {
    ++sleeps;
    const TimePoint end = deadline + sleepsEndLate;
    for (;;) {
      if (cancel != nullptr && cancel->Cancelled()) return false;
      if (now_ >= end) return true;
      AdvanceTo(NextEventOr(end));
    }
  }

  int sleeps = 0;
  // Every sleep ends this long after its deadline, as on a machine where the
  // woken thread waits for a CPU.
  Duration sleepsEndLate{0};

 private:
  TimePoint now_;
  std::multimap<TimePoint, std::function<void()>> events_;
};

}  // namespace test_support
