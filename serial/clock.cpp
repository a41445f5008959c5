#include "serial/clock.h"

#include <thread>

namespace serial {
namespace {

class Steady : public Clock {
 public:
  TimePoint Now() const override { return std::chrono::steady_clock::now(); }

  // A sleep may wake a little early on some systems; it goes on until the
  // deadline has really passed.
  bool SleepUntil(TimePoint deadline, const CancelFlag* cancel) override {
    while (Now() < deadline) {
      if (cancel != nullptr) {
        if (!cancel->SleepUntil(deadline)) return false;
      } else {
        std::this_thread::sleep_until(deadline);
      }
    }
    return cancel == nullptr || !cancel->Cancelled();
  }
};

}  // namespace

Clock& SteadyClock() {
  static Steady clock;
  return clock;
}

}  // namespace serial
