#include <algorithm>
#include <chrono>

#include "config/config_commands.h"

namespace config {
namespace {

// The largest factor whose last pass, factor x 10,000,000, still fits the
// signed 32-bit counter (214 x 10,000,000 = 2,140,000,000).
constexpr int32_t kMaxFactor = INT32_MAX / kPassesPerFactor;

}  // namespace

// A negative factor runs no pass at all; a factor above kMaxFactor is held at
// kMaxFactor so that the counter never leaves its range. The passes 0..N
// inclusive are N + 1 of kPassTime after the start.
bool PacedPause::Run(int32_t factor) {
  lastPasses_ = 0;
  if (CancelRequested()) return false;
  if (factor < 0) return true;
  const int64_t passes = int64_t{std::min(factor, kMaxFactor)} * kPassesPerFactor + 1;
  serial::Clock& clock = TimeSource();
  const auto start = clock.Now();
  // Until the deadline has passed on the clock itself: a system's sleep may
  // end early (mingw's rounds down to whole milliseconds).
  const auto end = start + kPassTime * passes;
  bool ranItsCourse = true;
  while (ranItsCourse && clock.Now() < end) ranItsCourse = clock.SleepUntil(end, WatchedCancel());
  lastPasses_ = ranItsCourse ? passes : std::min(passes, (clock.Now() - start) / kPassTime);
  return ranItsCourse;
}

}  // namespace config
