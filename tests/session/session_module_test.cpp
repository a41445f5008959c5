// The session against kelm-sim's module on the in-memory line: the module
// answers what it heard at the line's settings, so a wrong address or rate
// is silence, as on a real bus.
#include "session_fixture.h"
#include "tests/support/fake_line_module.h"

namespace session::testing_support {
namespace {

// Tests call Serve before Open, so the module is on the line when the first request goes out.
class SessionModuleTest : public SessionTest {
 protected:
  // The values tell the tables apart, 101 and up for inputs and 201 and up for holding registers.
  // The fifth holding register, 205, never shows in a result, because a poll returns four values.
  void Serve(uint8_t address, uint32_t baud) {
    sim::ModuleSetup setup;
    setup.address = address;
    setup.baud = baud;
    setup.tables.input = {{101, 102, 103, 104}};
    setup.tables.holding = {{201, 202, 203, 204, 205}};
    module.Serve(setup);
    module.Attach(*line);
  }

  // The check is EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
  // value. The caller's comparison still runs after a failed poll.
  std::array<int32_t, 4> Read(Side side, uint8_t address) {
    const PollResult r = session.Poll(side, address);
    EXPECT_TRUE(r.outcome.ok()) << OutcomeText(r.outcome);
    return r.values;
  }

  test_support::FakeLineModule module;
};

TEST_F(SessionModuleTest, PollsAndAWriteReachTheModule) {
  Serve(1, 19200);
  Open();

  EXPECT_EQ(Read(Side::Input, 1), (std::array<int32_t, 4>{101, 102, 103, 104}));
  EXPECT_EQ(Read(Side::Holding, 1), (std::array<int32_t, 4>{201, 202, 203, 204}));
  const WriteResult w = session.WriteOutputs(1, {7, -1, 65535, 0});
  EXPECT_TRUE(w.outcome.ok()) << OutcomeText(w.outcome);
  // Registers hold 16 bits without a sign, so the -1 just written reads back as 65535, the same as
  // the third value.
  EXPECT_EQ(Read(Side::Holding, 1), (std::array<int32_t, 4>{7, 65535, 65535, 0}));
  EXPECT_EQ(session.Poll(Side::Input, 2).outcome.kind, OutcomeKind::NoReply)
      << "no module at address 2";
}

TEST_F(SessionModuleTest, AModuleThatRefusesAReadSaysWhyAtOnce) {
  Serve(1, 19200);
  Open(5);  // COM6: 240,000 polls would be waited out for a reply taken as too short
  // Turns the normal reply into an exception: function 0x04 becomes 0x84, followed by code 04 and
  // a fresh checksum.
  module.alter = [](std::vector<uint8_t>& reply) {
    reply = ClosedFrame({reply[0], static_cast<uint8_t>(reply[1] | 0x80), 0x04});
  };

  const PollResult r = session.Poll(Side::Input, 1);

  EXPECT_EQ(OutcomeText(r.outcome), "exception 04: server device failure");
  // A full reply here has 13 bytes and the exception only 5, so a session that held out for 13
  // would go on counting waits.
  EXPECT_LE(session.Images().WaitCount, 1);
}

TEST_F(SessionModuleTest, AddressAndRateFollowTheModule) {
  Serve(1, 19200);
  Open();

  ASSERT_TRUE(session.SetAddress(9).outcome.ok());
  EXPECT_EQ(session.Poll(Side::Input, 1).outcome.kind, OutcomeKind::NoReply);
  EXPECT_EQ(Read(Side::Input, 9), (std::array<int32_t, 4>{101, 102, 103, 104}));

  ASSERT_TRUE(session.SetBaud(4).outcome.ok());  // 9600
  EXPECT_EQ(module.Module().Baud(), 9600u);
  // This read succeeds only if the session moved its own end of the line to 9600 too.
  EXPECT_EQ(Read(Side::Input, 9), (std::array<int32_t, 4>{101, 102, 103, 104}));
}

TEST_F(SessionModuleTest, TheScanFindsTheModulesRateAndAddress) {
  Serve(5, 14400);
  Open();
  std::vector<int> tried;

  const ScanResult r = session.Scan([&](int p) { tried.push_back(p); });

  ASSERT_TRUE(r.outcome.ok()) << OutcomeText(r.outcome);
  EXPECT_EQ(r.found, 3);
  EXPECT_EQ(r.address, 5);
  // The scan stops at the first position that answers, so nothing after 3 is tried.
  EXPECT_EQ(tried, (std::vector<int>{0, 1, 2, 3}));
  // The port was opened at 19200, so this read also shows that the scan leaves the line at the
  // rate it found.
  EXPECT_EQ(Read(Side::Holding, 5), (std::array<int32_t, 4>{201, 202, 203, 204}));
}

}  // namespace
}  // namespace session::testing_support
