#include <algorithm>
#include <chrono>
#include <thread>

#include "config/config_commands.h"

namespace config {
namespace {

// The largest factor whose last pass, factor x 10,000,000, still fits the
// signed 32-bit counter (214 x 10,000,000 = 2,140,000,000).
constexpr int32_t kMaxFactor = INT32_MAX / kPassesPerFactor;
// Passes between two looks at the clock: 1 ms of pacing, a few hundred
// microseconds of bare work on a slow machine.
constexpr int32_t kPassesPerChunk = 100'000;

// When the first `passes` passes may be over at the earliest.
std::chrono::nanoseconds PacedTime(int64_t passes) {
  const std::chrono::nanoseconds perMillion = PacedPause::kPacePerMillionPasses;
  return perMillion * passes / 1'000'000;
}

}  // namespace

// A negative factor runs no pass at all; a factor above kMaxFactor is held at
// kMaxFactor so that the counter never leaves its range. The counter itself
// runs 0..N inclusive as one loop, cut into chunks only to look at the clock
// and at the cancel flag.
bool PacedPause::Run(int32_t factor) {
  lastPasses_ = 0;
  if (CancelRequested()) return false;
  if (factor < 0) return true;
  const int32_t last = std::min(factor, kMaxFactor) * kPassesPerFactor;
  const auto start = std::chrono::steady_clock::now();
  int32_t i = 0;
  while (i <= last) {
    const int32_t chunkLast = last - i < kPassesPerChunk ? last : i + (kPassesPerChunk - 1);
    for (; i <= chunkLast; ++i) {
      // An empty asm the compiler must keep: the passes cannot be folded away.
      __asm__ __volatile__("" ::: "memory");
    }
    lastPasses_ = i;
    // i now counts the passes done; the time left to their pace is slept.
    std::this_thread::sleep_until(start + PacedTime(i));
    if (i <= last && CancelRequested()) return false;
  }
  return true;
}

}  // namespace config
