// How a wait ends besides the full reply: an exception reply taken at its
// five bytes, a cancel, and what the Result keeps of the bytes that crossed.
#include "master_fixture.h"
#include "modbus/function_codes.h"
#include "serial/cancel.h"
#include "tests/support/example_frames.h"

namespace modbus::testing_support {
namespace {

using test_support::FunctionCode;
using test_support::kAllOps;

using test_support::kInputsReply;

Bytes ExceptionReply(uint8_t address, Op op, uint8_t code) {
  return ClosedFrame({address, static_cast<uint8_t>(FunctionCode(op) | kExceptionBit), code});
}

TEST_F(MasterTest, AnExceptionReplyIsTakenAtItsFiveBytesForEveryTransaction) {
  for (Op op : kAllOps) {
    line->ScriptReply(ExceptionReply(1, op, 0x03), 137 * kPollTime);

    const Result r = Transact(op, 1, 0, 4, 0);

    EXPECT_EQ(r.status, Status::Exception) << OpName(op) << ": " << r.Text();
    EXPECT_EQ(r.exceptionCode, 0x03) << OpName(op);
    EXPECT_EQ(m.WaitCount, 137) << OpName(op) << ": the bound is 20,000";
    EXPECT_EQ(r.reply, ExceptionReply(1, op, 0x03)) << OpName(op);
    EXPECT_EQ(link.RS232.InBufferCount(), 0) << OpName(op);
    EXPECT_FALSE(master.CommOk.has_value()) << OpName(op);
  }
  Result named;
  named.status = Status::Exception;
  named.exceptionCode = 0x0B;
  EXPECT_EQ(named.Text(), "exception reply 0B");
}

// On the wire an exception's bytes come one character time apart, like any
// reply's: it is taken at its fifth byte, not when the reply the request
// asked for would have been complete, and with a couple of wake-ups.
TEST_F(MasterTest, AnExceptionReplyOnTheWireIsTakenAtItsFifthByte) {
  using std::chrono::milliseconds;
  const auto perByte = std::chrono::nanoseconds{572'916};  // 11 bits at 19200
  line->ScriptReply(ExceptionReply(1, Op::ReadHolding, 0x02), milliseconds(3), perByte);
  line->waits = 0;

  const Result r = master.ReadHoldingRegisters(1, 0, 5, 0);

  EXPECT_EQ(r.status, Status::Exception) << r.Text();
  EXPECT_EQ(r.exceptionCode, 0x02);
  EXPECT_EQ(r.reply, ExceptionReply(1, Op::ReadHolding, 0x02));
  EXPECT_EQ(r.repliedAt - r.sentAt, milliseconds(3) + 4 * perByte) << "at the fifth byte";
  EXPECT_EQ(m.WaitCount, 530) << "5.29 ms in polls of 10 us";
  EXPECT_LE(line->waits + line->clock.sleeps, 2);
}

// Only a well-formed exception from the polled address ends the wait early;
// anything else waits for the full reply as before.
TEST_F(MasterTest, FiveBytesThatAreNoExceptionOfThisRequestAreWaitedOut) {
  Bytes badChecksum = ExceptionReply(1, Op::ReadInput, 0x02);
  badChecksum[4] ^= 0x01;
  const Bytes cases[] = {ExceptionReply(2, Op::ReadInput, 0x02),
                         ExceptionReply(1, Op::ReadHolding, 0x02), badChecksum};
  for (const Bytes& five : cases) {
    line->ScriptReply(five);

    const Result r = master.ReadInputRegisters(1, 0, 4, 0);

    EXPECT_EQ(r.status, Status::Timeout) << Hex(five);
    EXPECT_EQ(m.WaitCount, 20001) << Hex(five);
    EXPECT_EQ(r.reply, five) << "a copy of the partial reply";
  }
}

TEST_F(MasterTest, TheResultKeepsWhatCrossedTheLine) {
  line->Inject({0xAA, 0xBB});  // left with the OS
  link.RS232.InBufferCount();  // ... and taken into the port's buffer
  line->Inject({0xCC});
  line->ScriptReply(kInputsReply);

  const Result r = master.ReadInputRegisters(1, 0, 4, 0);

  ASSERT_TRUE(r.ok()) << r.Text();
  EXPECT_TRUE(r.sent);
  EXPECT_EQ(r.request, line->LastWrite());
  EXPECT_EQ(r.strayDropped, 3u);
  EXPECT_EQ(r.reply, kInputsReply);
  EXPECT_LE(r.sentAt, r.repliedAt);
  EXPECT_NE(r.sentAt, Result::Clock::time_point{});
}

TEST_F(MasterTest, ARequestThePortRefusedIsKeptButNotSent) {
  line->lost = true;

  const Result r = master.ReadInputRegisters(1, 0, 4, 0);

  EXPECT_EQ(r.status, Status::PortError);
  EXPECT_EQ(r.portError.kind, serial::ErrorKind::DeviceLost);
  EXPECT_FALSE(r.sent);
  EXPECT_EQ(r.request, ClosedFrame({0x01, 0x04, 0x00, 0x00, 0x00, 0x04}));
  EXPECT_TRUE(r.reply.empty());
}

class CancelledMasterTest : public MasterTest {
 protected:
  serial::CancelFlag flag;
  Master cancellable{m, link, &flag};
};

TEST_F(CancelledMasterTest, ACancelBeforeTheSendSendsNothing) {
  flag.Cancel();

  const Result r = cancellable.ReadInputRegisters(1, 0, 4, 0);

  EXPECT_EQ(r.status, Status::Cancelled);
  EXPECT_FALSE(r.sent);
  EXPECT_TRUE(line->writes.empty());
  EXPECT_EQ(m.WaitCount, 0);
}

// The cancel wakes the wait where it stands: here asleep for the rest of a
// reply whose first two bytes have come, 0.5 ms after the send.
TEST_F(CancelledMasterTest, ACancelDuringTheWaitEndsItAtOnce) {
  using std::chrono::microseconds;
  line->Arrive({0x01, 0x04}, microseconds(300));  // the start of a reply, too late to finish
  line->clock.After(microseconds(500), [this] { flag.Cancel(); });

  const Result r = cancellable.ReadInputRegisters(1, 0, 4, 0);

  EXPECT_EQ(r.status, Status::Cancelled);
  EXPECT_TRUE(r.sent);
  EXPECT_EQ(r.repliedAt - r.sentAt, microseconds(500));
  EXPECT_EQ(m.WaitCount, 50);
  EXPECT_EQ(r.reply, (Bytes{0x01, 0x04}));
  EXPECT_EQ(line->reads, 1) << "no read after the cancel";
  EXPECT_FALSE(master.CommOk.has_value());
}

}  // namespace
}  // namespace modbus::testing_support
