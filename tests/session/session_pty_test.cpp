// The session on a real terminal device: kelm-sim's module served on a
// pseudo terminal, the tools' own backend. CLOSE during a reply wait that
// would last 2.4 s, and the terminal left as the session found it.
#include <future>

#include "session/executor.h"
#include "session_fixture.h"
#include "sim/served_module.h"
#include "tests/support/hang_guard.h"

namespace session::testing_support {
namespace {

class SessionPtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(served.Open().ok());
    sim::ServeStart start;
    start.setup.address = 1;
    start.setup.baud = 19200;
    start.setup.tables.input = {{11, 22, 33, 44}};
    served.Start(start);
  }

  SessionParts Parts() {
    SessionParts parts;  // the tools' backend and the real pause
    parts.resolve = [this](int) { return served.Path(); };
    return parts;
  }

  sim::ServedModule served;
};

TEST_F(SessionPtyTest, PollsTheServedModule) {
  Session session(Parts());
  ASSERT_FALSE(session.Open({0, ""}, serial::ModuleLine(19200)).error);

  const PollResult r = session.Poll(Side::Input, 1);

  ASSERT_TRUE(r.outcome.ok()) << OutcomeText(r.outcome);
  EXPECT_EQ(r.values, (std::array<int32_t, 4>{11, 22, 33, 44}));
  ASSERT_TRUE(served.WaitForExchanges(1, test_support::kHangGuard));
  const std::vector<sim::Exchange> heard = served.Exchanges();
  ASSERT_EQ(r.frames.size(), 2u);
  EXPECT_EQ(r.frames[0].bytes, heard[0].heard);
  EXPECT_EQ(r.frames[1].bytes, heard[0].reply);
}

// The window's CLOSE COM: cancel, drop what is queued, then Close, with the
// session on its worker thread. COM6 at a rate the module does not hear waits
// 240,000 polls, about 2.4 s, unless the cancel ends it.
TEST_F(SessionPtyTest, CloseDuringAReplyWaitEndsItAndNothingMoreLeaves) {
  Session session(Parts());
  ASSERT_FALSE(session.Open({5, ""}, serial::ModuleLine(9600)).error);
  const PollResult r = CloseWhilePolling(session, [&] {
    ASSERT_TRUE(served.WaitForExchanges(1, test_support::kHangGuard)) << "the request went out";
  });

  EXPECT_EQ(r.outcome.kind, OutcomeKind::Cancelled);
  EXPECT_LT(session.Images().WaitCount, 240'000 / 2);
  EXPECT_FALSE(session.IsOpen());
  served.Stop();
  Bytes heard;
  for (const sim::Exchange& ex : served.Exchanges())
    heard.insert(heard.end(), ex.heard.begin(), ex.heard.end());
  ASSERT_FALSE(r.frames.empty());
  EXPECT_EQ(heard, r.frames[0].bytes) << "the one request, and no frame after the cancel";
}

TEST_F(SessionPtyTest, CloseLeavesTheTerminalAsItWasFound) {
  serial::LineSettings before;
  ASSERT_TRUE(served.ReadSettings(before).ok());
  Session session(Parts());
  ASSERT_FALSE(session.Open({0, ""}, serial::ModuleLine(before.baud == 4800 ? 9600 : 4800)).error);
  serial::LineSettings during;
  ASSERT_TRUE(served.ReadSettings(during).ok());
  ASSERT_NE(during, before) << "the open must change something for this test to tell";

  session.Close();

  serial::LineSettings after;
  ASSERT_TRUE(served.ReadSettings(after).ok());
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace session::testing_support
