// The reply wait: a count of polls, bounded by the timing factor of the port
// and kept as a deadline of one poll time each, and what happens to bytes
// that come early, late or extra. The line's clock is the test's: the
// deadlines are exact.
#include "master_fixture.h"
#include "tests/support/example_frames.h"

namespace modbus::testing_support {
namespace {

using test_support::kAllOps;
using test_support::kInputsReply;
// The same read answered with other values: what a late reply would carry.
const Bytes kOtherInputReply = ClosedFrame({0x01, 0x04, 0x08, 0, 9, 0, 9, 0, 9, 0, 9});

// 20,000 polls of 10 us from the send: the wait ends 200 ms after it, the
// poll that passed the bound counted too. A silent line is one wait, and
// nothing is read.
TEST_F(MasterTest, SilentLineAtFactorOneGivesUpAfter20001Polls) {
  for (Op op : kAllOps) {
    line->waits = 0;
    const Result r = Transact(op, 1, 0, 4, 0);
    EXPECT_EQ(r.status, Status::Timeout) << OpName(op) << ": " << r.Text();
    EXPECT_EQ(m.WaitCount, 20001) << OpName(op);
    EXPECT_EQ(r.repliedAt - r.sentAt, std::chrono::milliseconds(200)) << OpName(op);
    EXPECT_EQ(line->waits, 1) << OpName(op);
    EXPECT_EQ(line->reads, 0) << OpName(op);
    EXPECT_FALSE(master.CommOk.has_value()) << OpName(op);
  }
}

// The factor follows the port: COM6 (position 5) gives 12 whatever the rate.
TEST_F(MasterTest, SixthPortWaitsTwelveTimesAsLong) {
  link.CloseModbus();
  ASSERT_FALSE(link.OpenModbus(serial::ModuleLine(38400), 5));
  const Result r = master.ReadInputRegisters(1, 0, 4, 0);
  EXPECT_EQ(r.status, Status::Timeout);
  EXPECT_EQ(m.WaitCount, 240001);
  EXPECT_EQ(r.repliedAt - r.sentAt, std::chrono::milliseconds(2400));
}

// The factor is looked up again whenever the wait comes back: a table
// changed during the wait moves the bound of the wait already under way.
TEST_F(MasterTest, PollBoundFollowsTheTableDuringTheWait) {
  line->clock.After(std::chrono::milliseconds(10), [this] { link.DelayFactor[0] = 2; });
  const Result r = master.ReadInputRegisters(1, 0, 4, 0);
  EXPECT_EQ(r.status, Status::Timeout);
  EXPECT_EQ(m.WaitCount, 40001);
  EXPECT_EQ(r.repliedAt - r.sentAt, std::chrono::milliseconds(400));
}

TEST_F(MasterTest, AReadFailureOfThePortEndsTheWaitAtOnce) {
  line->readError.kind = serial::ErrorKind::Io;
  line->readError.osMessage = "Input/output trouble";
  const Result r = master.ReadInputRegisters(1, 0, 4, 0);
  EXPECT_EQ(r.status, Status::PortError);
  EXPECT_NE(r.osMessage.find("Input/output trouble"), std::string::npos) << r.osMessage;
  EXPECT_EQ(m.WaitCount, 0);
  EXPECT_FALSE(master.CommOk.has_value());
}

class MasterArrivalTest : public MasterFixture, public testing::TestWithParam<int> {};

// A reply complete k polls' time after the send is found by poll k + 1,
// after k polls that would have found too little; the last poll allowed at
// factor 1 is the 20,001st, 200 ms after the send.
TEST_P(MasterArrivalTest, ReplyArrivingAfterKPolls) {
  const int k = GetParam();
  line->ScriptReply(kInputsReply, k * kPollTime);
  const Result r = master.ReadInputRegisters(1, 0, 4, 0);
  if (k <= 20000) {
    EXPECT_TRUE(r.ok()) << r.Text();
    EXPECT_EQ(m.WaitCount, k);
    EXPECT_EQ(m.InputRegs[3], 1800);
  } else {
    EXPECT_EQ(r.status, Status::Timeout);
    EXPECT_EQ(m.WaitCount, 20001);
    EXPECT_EQ(m.InputRegs[3], 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Polls, MasterArrivalTest, testing::Values(0, 1, 2, 137, 20000, 20001));

TEST_F(MasterTest, PartOfTheReplyIsNotEnough) {
  line->ScriptReply(Bytes(kInputsReply.begin(), kInputsReply.end() - 1));
  EXPECT_EQ(master.ReadInputRegisters(1, 0, 4, 0).status, Status::Timeout);
  EXPECT_EQ(link.RS232.InBufferCount(), 12) << "nothing is read after a time-out";
}

TEST_F(MasterTest, ByteBeyondTheReplyIsTakenAndDropped) {
  Bytes longer = kInputsReply;
  longer.push_back(0x77);
  line->ScriptReply(longer);
  const Result r = master.ReadInputRegisters(1, 0, 4, 0);
  EXPECT_TRUE(r.ok()) << r.Text();
  EXPECT_EQ(m.InputRegs[0], 258);
  EXPECT_EQ(link.RS232.InBufferCount(), 0);
}

// A reply that comes after the master gave up must not be read as the answer
// to the next request, whether it already sits in the port's buffer or still
// in the OS's.
TEST_F(MasterTest, LateReplyIsDroppedBeforeTheNextRequest) {
  for (bool pulledIn : {false, true}) {
    EXPECT_EQ(master.ReadInputRegisters(1, 0, 4, 0).status, Status::Timeout);
    line->Inject(kOtherInputReply);
    if (pulledIn) {
      ASSERT_EQ(link.RS232.InBufferCount(), 13);
    }
    line->ScriptReply(kInputsReply);

    const Result r = master.ReadInputRegisters(1, 0, 4, 0);

    EXPECT_TRUE(r.ok()) << r.Text();
    EXPECT_EQ(m.InputRegs[0], 258) << (pulledIn ? "from the port's buffer" : "from the OS");
  }
}

// A late reply still on the wire when the next request is due: its first
// bytes have come, the rest follow at the line's rate. The master lets it end
// and drops it whole, so that none of it is read as the next one's answer.
TEST_F(MasterTest, ALateReplyStillOnItsWayIsDroppedWholeBeforeTheNextRequest) {
  using std::chrono::milliseconds;
  const auto perByte = std::chrono::nanoseconds{572'916};  // 11 bits at 19200
  const Result first = master.ReadInputRegisters(1, 0, 4, 0);
  ASSERT_EQ(first.status, Status::Timeout);
  // It starts 1 ms after the time-out: its eighth byte is on the wire when
  // the next request is made, 5 ms after it began.
  line->Arrive(kOtherInputReply, milliseconds(1), perByte);
  line->clock.Advance(milliseconds(5));
  line->ScriptReply(kInputsReply, milliseconds(3), perByte);

  const Result r = master.ReadInputRegisters(1, 0, 4, 0);

  EXPECT_TRUE(r.ok()) << r.Text();
  EXPECT_EQ(m.InputRegs[0], 258);
  EXPECT_EQ(r.strayDropped, kOtherInputReply.size()) << "the late reply, every byte of it";
  EXPECT_EQ(r.reply, kInputsReply);
  EXPECT_EQ(line->ArrivalsPending(), 0u);
}

// 11 bits at 19200 baud, the fixture's line.
constexpr std::chrono::nanoseconds kCharacter{572'916};

// The reply's bytes are due by the wire time from the first one the wait saw
// arrive, not from the read after a sleep: on a machine where every sleep
// ends late, each sleep still aims at its own byte, so that the sleep until
// all but the last byte are due still ends before the last one comes, and
// the reply is taken the moment that byte arrives.
TEST_F(MasterTest, SleepsThatEndLateDoNotDelayTheEndOfTheReply) {
  using std::chrono::milliseconds;
  const auto firstAt = milliseconds(3);
  line->ScriptReply(kInputsReply, firstAt, kCharacter);
  line->clock.sleepsEndLate = kCharacter * 6 / 10;
  line->waits = 0;

  const Result r = master.ReadInputRegisters(1, 0, 4, 0);

  ASSERT_TRUE(r.ok()) << r.Text();
  EXPECT_EQ(r.repliedAt - r.sentAt, firstAt + 12 * kCharacter) << "at the last byte";
  EXPECT_LE(line->waits + line->clock.sleeps, 4);
}

// Bytes later than the wire time says (a USB adapter hands them over in
// packets, a module pauses within its reply) never end the wait: it watches
// the line for them until the bound, and takes the reply whole when it is in.
TEST_F(MasterTest, BytesLaterThanTheirWireTimeAreWaitedForUntilTheBound) {
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    size_t firstPacket;                 // bytes arriving together 3 ms after the send
    std::chrono::nanoseconds rest;      // then the others, each this long after the one before
    std::chrono::nanoseconds restFrom;  // the first of the others, after the first packet
  };
  const Case cases[] = {
      {"one byte, the rest in one packet 16 ms later", 1, {}, milliseconds(16)},
      {"five bytes, the rest in one packet 16 ms later", 5, {}, milliseconds(16)},
      {"a byte every three characters", 1, 3 * kCharacter, 3 * kCharacter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto split = kInputsReply.begin() + static_cast<std::ptrdiff_t>(c.firstPacket);
    const int64_t others = kInputsReply.end() - split;
    const auto firstAt = milliseconds(3);
    const auto lastAt = firstAt + c.restFrom + c.rest * (others - 1);
    line->peer = [&](std::span<const uint8_t>, serial::FakeLine& l) {
      l.Arrive(Bytes(kInputsReply.begin(), split), firstAt);
      l.Arrive(Bytes(split, kInputsReply.end()), firstAt + c.restFrom, c.rest);
    };
    line->waits = 0;
    line->clock.sleeps = 0;

    const Result r = master.ReadInputRegisters(1, 0, 4, 0);

    ASSERT_TRUE(r.ok()) << r.Text();
    EXPECT_EQ(r.reply, kInputsReply);
    EXPECT_EQ(r.repliedAt - r.sentAt, lastAt) << "the moment the last byte came";
    // At most a sleep and a wait on the line for each arrival: no spin.
    const int64_t arrivals = 1 + (c.rest > std::chrono::nanoseconds{} ? others : 1);
    EXPECT_LE(line->waits + line->clock.sleeps, 2 * arrivals);
  }
  line->peer = nullptr;
}

TEST_F(MasterTest, LateReplyOfAReadDoesNotCountTowardsAWrite) {
  EXPECT_EQ(master.ReadInputRegisters(1, 0, 4, 0).status, Status::Timeout);
  line->Inject(kInputsReply);
  EXPECT_EQ(master.WriteMultipleRegisters(1, 0, 4, 0).status, Status::Timeout);
}

}  // namespace
}  // namespace modbus::testing_support
