// kelmctl's Ctrl-C: a signal to the process calls the cancel, once (the
// run's cancel stays set); without a signal the watcher ends quietly.
#include "cli/interrupt.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/support/hang_guard.h"

namespace cli {
namespace {

using std::chrono::steady_clock;

// Until `cancels` reaches `n` or the hang guard passes.
bool AwaitCancels(const std::atomic<int>& cancels, int n) {
  const auto giveUp = steady_clock::now() + test_support::kHangGuard;
  while (cancels.load() < n && steady_clock::now() < giveUp) std::this_thread::yield();
  return cancels.load() >= n;
}

class InterruptTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Interrupt::BlockSignals(); }
};

TEST_F(InterruptTest, WithoutASignalNothingIsCancelled) {
  std::atomic<int> cancels{0};
  {
    Interrupt interrupt([&] { ++cancels; });
    EXPECT_FALSE(interrupt.Requested());
  }  // the watcher is told to stop and joined
  EXPECT_EQ(cancels.load(), 0);
}

class SignalTest : public InterruptTest, public ::testing::WithParamInterface<int> {};

TEST_P(SignalTest, CancelsOnce) {
  std::atomic<int> cancels{0};
  {
    Interrupt interrupt([&] { ++cancels; });
    ASSERT_EQ(kill(getpid(), GetParam()), 0);  // to the process, as Ctrl-C is
    ASSERT_TRUE(AwaitCancels(cancels, 1));
    EXPECT_TRUE(interrupt.Requested());
  }
  EXPECT_EQ(cancels.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(IntTermAndHup, SignalTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP));

// The watcher's own stop signal sent from outside (kill -USR2) must not end
// the watcher: Ctrl-C and SIGTERM were then ignored and only SIGKILL ended kelmctl.
TEST_F(InterruptTest, AStopSignalFromOutsideLeavesCtrlCWorking) {
  std::atomic<int> cancels{0};
  Interrupt interrupt([&] { ++cancels; });
  ASSERT_EQ(kill(getpid(), SIGUSR2), 0);
  for (;;) {  // until the watcher has taken it
    sigset_t pending;
    sigpending(&pending);
    if (!sigismember(&pending, SIGUSR2)) break;
    std::this_thread::yield();
  }
  ASSERT_EQ(kill(getpid(), SIGINT), 0);
  EXPECT_TRUE(AwaitCancels(cancels, 1));
  EXPECT_TRUE(interrupt.Requested());
}

}  // namespace
}  // namespace cli
