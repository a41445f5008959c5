#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "config/config_commands.h"
#include "tests/support/fake_clock.h"
#include "tests/support/hang_guard.h"
#include "tests/support/platform.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

using test_support::kHangGuard;

milliseconds TimeRun(int32_t factor) {
  config::PacedPause pause;
  const auto start = Clock::now();
  pause.Run(factor);
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

TEST(PacedPause, FactorZeroAndNegativeReturnAtOnce) {
  // Factor 0 is a single pass: its paced time is 10 ns. Anything near the
  // 100 ms of factor 1 means the factor was misread.
  EXPECT_LT(TimeRun(0), milliseconds(100));
  EXPECT_LT(TimeRun(-1), milliseconds(100));
}

// Ten million passes must not end before 100 ms even where the bare loop
// is over in a few milliseconds, and the difference is slept, not spun.
TEST(PacedPause, FactorOneLastsAtLeastItsPacedTimeMostlyAsleep) {
  config::PacedPause pause;
  const auto cpuStart = test_support::ProcessCpuTime();
  const auto start = Clock::now();
  pause.Run(1);
  const auto wall = Clock::now() - start;
  const double cpuSeconds = (test_support::ProcessCpuTime() - cpuStart).count();

  EXPECT_GE(wall, milliseconds(100));
  EXPECT_LT(wall, kHangGuard);
  const double wallSeconds = std::chrono::duration<double>(wall).count();
  EXPECT_LT(cpuSeconds, wallSeconds / 2) << "the pause spins instead of sleeping";
  std::printf("factor 1: %.1f ms wall, %.1f ms on the processor\n", wallSeconds * 1e3,
              cpuSeconds * 1e3);
}

// The count of passes is a deadline of 10 ns a pass: exact on a clock the
// test advances, and a cancel ends it where it stands.
TEST(PacedPause, ThePassesAreADeadlineThatACancelCutsShort) {
  test_support::FakeClock clock;
  serial::CancelFlag cancel;
  config::PacedPause pause(&cancel);
  pause.UseClock(clock);
  auto start = clock.Now();
  EXPECT_TRUE(pause.Run(1));
  EXPECT_EQ(clock.Now() - start, std::chrono::nanoseconds(100'000'010));
  EXPECT_EQ(pause.LastPasses(), 10'000'001);
  EXPECT_EQ(clock.sleeps, 1);

  clock.After(std::chrono::milliseconds(5), [&] { cancel.Cancel(); });
  start = clock.Now();
  EXPECT_FALSE(pause.Run(12));
  EXPECT_EQ(clock.Now() - start, std::chrono::milliseconds(5));
  EXPECT_EQ(pause.LastPasses(), 500'000);
}

}  // namespace
