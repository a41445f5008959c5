// The time every wait of the link is measured against.
//
// The product runs on the machine's monotonic clock. A test hands over a
// clock it advances itself, so that the waits the product runs are the ones
// the tests run, in virtual time: a 2.4 s time-out takes no real time, and a
// byte due 1.37 ms after the request arrives exactly then.
#pragma once

#include <chrono>

#include "serial/cancel.h"

namespace serial {

class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  virtual TimePoint Now() const = 0;
  // Returns once `deadline` has passed (true), or earlier when `cancel`, if
  // given, is raised (false).
  virtual bool SleepUntil(TimePoint deadline, const CancelFlag* cancel) = 0;
};

// std::chrono::steady_clock; its sleeps end on the cancel at once.
Clock& SteadyClock();

}  // namespace serial
