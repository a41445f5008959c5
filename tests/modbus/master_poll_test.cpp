// The reply wait: counted polls of the receive count, bounded by the timing
// factor of the port, and what happens to bytes that come early, late or extra.
#include "master_fixture.h"
#include "tests/support/example_frames.h"

namespace modbus::testing_support {
namespace {

using test_support::kInputsReply;
// The same read answered with other values: what a late reply would carry.
const Bytes kOtherInputReply = ClosedFrame({0x01, 0x04, 0x08, 0, 9, 0, 9, 0, 9, 0, 9});

const Op kAllOps[] = {Op::ReadInput, Op::ReadHolding, Op::WriteRegisters, Op::ReadDiscrete,
                      Op::WriteCoils};

TEST_F(MasterTest, SilentLineAtFactorOneGivesUpAfter20001Polls) {
  for (Op op : kAllOps) {
    const Result r = Transact(op, 1, 0, 4, 0);
    EXPECT_EQ(r.status, Status::Timeout) << OpName(op) << ": " << r.Text();
    EXPECT_EQ(m.WaitCount, 20001) << OpName(op);
    EXPECT_EQ(line->reads, 20001) << OpName(op);
    EXPECT_FALSE(master.CommOk.has_value()) << OpName(op);
  }
}

// The factor follows the port: COM6 (position 5) gives 12 whatever the rate.
TEST_F(MasterTest, SixthPortWaitsTwelveTimesAsLong) {
  link.CloseModbus();
  ASSERT_FALSE(link.OpenModbus(serial::ModuleLine(38400), 5));
  EXPECT_EQ(master.ReadInputRegisters(1, 0, 4, 0).status, Status::Timeout);
  EXPECT_EQ(m.WaitCount, 240001);
  EXPECT_EQ(line->reads, 240001);
}

// The factor is looked up on every pass: a table changed during the wait
// moves the bound of the wait already under way.
TEST_F(MasterTest, PollBoundFollowsTheTableDuringTheWait) {
  line->onRead = [this](serial::FakeLine& l) {
    if (l.reads == 1000) link.DelayFactor[0] = 2;
  };
  EXPECT_EQ(master.ReadInputRegisters(1, 0, 4, 0).status, Status::Timeout);
  EXPECT_EQ(m.WaitCount, 40001);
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

// A reply readable after k reads is found by poll k + 1, after k polls that
// found too little; the last poll allowed at factor 1 is the 20,001st.
TEST_P(MasterArrivalTest, ReplyArrivingAfterKReads) {
  const int k = GetParam();
  line->ScriptReply(kInputsReply, k);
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

INSTANTIATE_TEST_SUITE_P(Reads, MasterArrivalTest, testing::Values(0, 1, 2, 137, 20000, 20001));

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

TEST_F(MasterTest, LateReplyOfAReadDoesNotCountTowardsAWrite) {
  EXPECT_EQ(master.ReadInputRegisters(1, 0, 4, 0).status, Status::Timeout);
  line->Inject(kInputsReply);
  EXPECT_EQ(master.WriteMultipleRegisters(1, 0, 4, 0).status, Status::Timeout);
}

}  // namespace
}  // namespace modbus::testing_support
