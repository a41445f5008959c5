// kelmctl's Ctrl-C: a signal to the process ends a sleep and keeps calling
// the cancel until the run ends; without a signal the watcher ends quietly.
#include "cli/interrupt.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace cli {
namespace {

using std::chrono::steady_clock;

// Far beyond any run of this test: a sleep that lasts until it is woken.
constexpr std::chrono::hours kForever{1};

class InterruptTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Interrupt::BlockSignals(); }
};

TEST_F(InterruptTest, WithoutASignalNothingIsCancelled) {
  std::atomic<int> cancels{0};
  {
    Interrupt interrupt([&] { ++cancels; });
    EXPECT_FALSE(interrupt.Requested());
    EXPECT_TRUE(interrupt.SleepUntil(steady_clock::now() + std::chrono::milliseconds(5)));
  }  // the watcher is told to stop and joined
  EXPECT_EQ(cancels.load(), 0);
}

class SignalTest : public InterruptTest, public ::testing::WithParamInterface<int> {};

TEST_P(SignalTest, EndsTheSleepAndCancelsUntilTheRunEnds) {
  std::atomic<int> cancels{0};
  Interrupt interrupt([&] { ++cancels; });
  ASSERT_EQ(kill(getpid(), GetParam()), 0);  // to the process, as Ctrl-C is
  EXPECT_FALSE(interrupt.SleepUntil(steady_clock::now() + kForever));
  EXPECT_TRUE(interrupt.Requested());
  // An operation that starts after the signal is cancelled too: the cancel comes again.
  const int seen = cancels.load();
  while (cancels.load() < seen + 2) std::this_thread::yield();
  EXPECT_FALSE(interrupt.SleepUntil(steady_clock::now() + kForever)) << "stays interrupted";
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
  EXPECT_FALSE(interrupt.SleepUntil(steady_clock::now() + std::chrono::seconds(5)));
  EXPECT_TRUE(interrupt.Requested());
}

}  // namespace
}  // namespace cli
