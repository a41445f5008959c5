// Cancel from another thread, during a reply wait and during a pause, and the
// worker thread the product runs the session on. No real clock is read: each test
// holds the session's thread at a known point until the cancel has landed.
#include <future>
#include <thread>

#include "config/config_commands.h"
#include "session/executor.h"
#include "session_fixture.h"

namespace session::testing_support {
namespace {

// Runs `cancel` on a thread of its own and waits until it has returned.
void FromAnotherThread(const std::function<void()>& cancel) {
  std::thread t(cancel);
  t.join();
}

TEST_F(SessionTest, CancelDuringTheReplyWaitEndsItAndRecordsTheSilence) {
  Open(5);  // COM6: a bound of 240,000 polls
  line->onWait = [this](serial::FakeLine& l) {
    if (!l.writes.empty()) FromAnotherThread([this] { session.Cancel(); });
  };

  const PollResult r = session.Poll(Side::Input, 1);

  EXPECT_EQ(r.outcome.kind, OutcomeKind::Cancelled);
  EXPECT_EQ(OutcomeText(r.outcome), "cancelled");
  EXPECT_LT(session.Images().WaitCount, 10) << "the bound is 240,000";
  ASSERT_EQ(r.frames.size(), 2u);
  EXPECT_TRUE(r.frames[1].bytes.empty());
  EXPECT_EQ(r.frames[1].outcome.kind, OutcomeKind::Cancelled);
}

TEST_F(SessionTest, CancelDuringThePauseEndsTheCommandWithNothingMoreDone) {
  Open();
  pauses.during = [this] { FromAnotherThread([this] { session.Cancel(); }); };

  const ConfigResult r = session.SetAddress(7);

  EXPECT_EQ(r.outcome.kind, OutcomeKind::Cancelled);
  EXPECT_TRUE(r.portOpen);
  EXPECT_EQ(line->writes.size(), 1u);
  EXPECT_TRUE(line->events.empty()) << "no read-back, no restart of the port";
  ASSERT_EQ(r.frames.size(), 2u) << "the frame went out, then its wait was cut";
  EXPECT_EQ(r.frames[0].bytes, ClosedFrame({0xFF, 0x1F, 0x07}));
  EXPECT_EQ(r.frames[0].bytes, line->writes[0]);
  EXPECT_EQ(r.frames[1].direction, Direction::In);
  EXPECT_EQ(r.frames[1].outcome.kind, OutcomeKind::Cancelled);
  EXPECT_TRUE(r.frames[1].bytes.empty()) << "nothing was read";
}

TEST_F(SessionTest, CancelDuringTheScanStopsAtThePositionBeingTried) {
  Open();
  std::vector<int> tried;
  pauses.during = [&] {
    if (tried.size() == 2) FromAnotherThread([this] { session.Cancel(); });
  };

  const ScanResult r = session.Scan([&](int p) { tried.push_back(p); });

  EXPECT_EQ(r.outcome.kind, OutcomeKind::Cancelled);
  EXPECT_EQ(r.reached, 1);
  EXPECT_EQ(tried, (std::vector<int>{0, 1}));
  EXPECT_EQ(line->writes.size(), 2u);
}

// A cancel with no operation running ends the next one before it sends, and
// only that one: a CLOSE queued behind a poll that was already taken from the
// queue is not held up by that poll's wait.
TEST_F(SessionTest, ACancelBetweenOperationsStopsOnlyTheNextBeforeItSends) {
  Open();
  session.Cancel();
  const PollResult stopped = session.Poll(Side::Input, 1);
  EXPECT_EQ(stopped.outcome.kind, OutcomeKind::Cancelled);
  EXPECT_TRUE(stopped.frames.empty());
  EXPECT_TRUE(line->writes.empty());

  line->ScriptReply(kInputsReply);
  EXPECT_TRUE(session.Poll(Side::Input, 1).outcome.ok());
}

TEST_F(SessionTest, CloseAlwaysClosesWhateverWasCancelled) {
  Open();
  session.Cancel();
  session.Close();
  EXPECT_FALSE(session.IsOpen());
  EXPECT_EQ(line->events.back(), "close");

  Open();
  line->ScriptReply(kInputsReply);
  EXPECT_TRUE(session.Poll(Side::Input, 1).outcome.ok()) << "the cancel is spent";
}

// The real pause, cut short from another thread: its passes stay far below
// the bound of factor 214 (2,140,000,001 passes, about 21 s).
TEST(PacedPauseCancel, ACancelFromAnotherThreadEndsThePause) {
  serial::CancelFlag flag;
  config::PacedPause pause(&flag);
  std::promise<void> started;
  std::thread canceller([&] {
    started.get_future().wait();
    flag.Cancel();
  });
  started.set_value();

  const bool ranItsCourse = pause.Run(214);
  canceller.join();

  EXPECT_FALSE(ranItsCourse);
  EXPECT_LT(pause.LastPasses(), 2'140'000'001 / 2);
}

TEST(PacedPauseCancel, AFlagSetBeforehandRunsNoPassAndAClearOneRunsThemAll) {
  serial::CancelFlag flag;
  config::PacedPause pause(&flag);
  EXPECT_TRUE(pause.Run(0));
  EXPECT_EQ(pause.LastPasses(), 1) << "factor 0 is the single pass 0";
  flag.Cancel();
  EXPECT_FALSE(pause.Run(214));
  EXPECT_EQ(pause.LastPasses(), 0);
}

// --- the worker thread ---

TEST(WorkerThread, RunsJobsOneAtATimeInTheOrderPosted) {
  std::vector<int> order;
  std::promise<void> done;
  {
    WorkerThread worker;
    for (int i = 0; i < 5; ++i) worker.Post([&order, i] { order.push_back(i); });
    worker.Post([&] { done.set_value(); });
    done.get_future().wait();
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(WorkerThread, DropPendingLeavesTheRunningJobAndDropsTheRest) {
  std::promise<void> running;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::vector<int> ran;
  {
    WorkerThread worker;
    worker.Post([&] {
      running.set_value();
      released.wait();
      ran.push_back(1);
    });
    worker.Post([&] { ran.push_back(2); });
    running.get_future().wait();
    worker.DropPending();
    release.set_value();
  }  // the destructor waits for the running job
  EXPECT_EQ(ran, (std::vector<int>{1}));
}

// The product's arrangement: the session's operations on the worker, CLOSE
// from the posting thread as a cancel, a drop and a Close job.
TEST_F(SessionTest, OnTheWorkerACloseEndsAWaitInProgress) {
  Open(5);
  std::promise<void> waiting;
  // The reply wait holds in real time until the cancel from the posting
  // thread wakes it through the cancel's OS object.
  line->holdWaits = true;
  line->onWait = [&](serial::FakeLine& l) {
    if (!l.writes.empty()) waiting.set_value();
  };
  const PollResult r = CloseWhilePolling(session, [&] { waiting.get_future().wait(); });
  EXPECT_EQ(r.outcome.kind, OutcomeKind::Cancelled);
  EXPECT_LT(session.Images().WaitCount, 240'000 / 2);
  EXPECT_FALSE(session.IsOpen());
  EXPECT_EQ(line->writes.size(), 1u);
}

}  // namespace
}  // namespace session::testing_support
