// Arguments outside the limits: the transaction refuses, sends nothing and
// changes nothing, not even WaitCount or the checksum register.
#include "master_fixture.h"

namespace modbus::testing_support {
namespace {

// Checks the argument limits of the five transactions from both sides. Two tables of cases drive
// two parameterized tests over one fixture: refused cases must return InvalidArgument and leave
// line and module as they were, accepted ones must reach the line and end in Timeout because no
// reply is scripted. Two further tests refuse on state rather than arguments: a register value too
// wide for 16 bits, and a port position with no timing factor.
struct LimitCase {
  const char* name;
  Op op;
  // Signed 32-bit, so that a case can hold -1, 65536 or an index whose sum with count would
  // overflow.
  int32_t start, count, index;
};

// Failures name the case, not its bytes.
void PrintTo(const LimitCase& c, std::ostream* os) {
  *os << c.name;
}

// Several cases sit one step past a limit. A read of n registers is answered with 5 + 2n bytes, so
// 2046 needs 4097 where the accepted 2045 needs 4095. 128 registers are 256 data bytes, too many
// for a one-byte count. Index 254 plus 4 is 258, past the 257 holding registers, and 1020 plus 6
// is 1026, past the 1025 bits. With index 2147483647, index + count would overflow int32_t, so a
// check by plain addition could let it through.
const LimitCase kRefused[] = {
    {"InputStartNegative", Op::ReadInput, -1, 4, 0},
    {"InputStartBeyond16Bits", Op::ReadInput, 65536, 4, 0},
    {"InputCountNegative", Op::ReadInput, 0, -1, 0},
    {"InputCountBeyond16Bits", Op::ReadInput, 0, 65536, 0},
    {"InputIndexNegative", Op::ReadInput, 0, 4, -1},
    {"InputReplyLongerThanTheBuffer", Op::ReadInput, 0, 2046, 0},
    {"HoldingReplyLongerThanTheBuffer", Op::ReadHolding, 0, 65535, 0},
    {"HoldingStartNegative", Op::ReadHolding, -1, 5, 0},
    {"HoldingCountNegative", Op::ReadHolding, 0, -1, 0},
    {"HoldingIndexNegative", Op::ReadHolding, 0, 5, -1},
    {"WriteRegistersStartBeyond16Bits", Op::WriteRegisters, 65536, 4, 0},
    {"WriteRegistersStartNegative", Op::WriteRegisters, -1, 4, 0},
    {"WriteRegistersCountNegative", Op::WriteRegisters, 0, -1, 0},
    {"WriteRegistersCountBeyondByteCount", Op::WriteRegisters, 0, 128, 0},
    {"WriteRegistersIndexNegative", Op::WriteRegisters, 0, 4, -1},
    {"WriteRegistersPastTheImage", Op::WriteRegisters, 0, 4, 254},
    {"WriteRegistersFarPastTheImage", Op::WriteRegisters, 0, 1, 2147483647},
    {"DiscreteStartNegative", Op::ReadDiscrete, -1, 10, 0},
    {"DiscreteStartBeyond16Bits", Op::ReadDiscrete, 65536, 10, 0},
    {"DiscreteCountNegative", Op::ReadDiscrete, 0, -1, 0},
    {"DiscreteIndexNegative", Op::ReadDiscrete, 0, 10, -1},
    {"DiscretePastTheImage", Op::ReadDiscrete, 0, 6, 1020},
    {"DiscreteFarPastTheImage", Op::ReadDiscrete, 0, 1, 2147483647},
    {"CoilsStartNegative", Op::WriteCoils, -1, 10, 0},
    {"CoilsStartBeyond16Bits", Op::WriteCoils, 65536, 10, 0},
    {"CoilsCountNegative", Op::WriteCoils, 0, -1, 0},
    {"CoilsCountBeyondByteCount", Op::WriteCoils, 0, 2041, 0},
    {"CoilsIndexNegative", Op::WriteCoils, 0, 10, -1},
    {"CoilsPastTheImage", Op::WriteCoils, 0, 6, 1020},
};

// Just inside the limits: sent, and then timed out on the silent line.
const LimitCase kAccepted[] = {
    {"InputLongestReplyTheBufferHolds", Op::ReadInput, 65535, 2045, 0},
    {"InputIndexBeyondTheStoredEntries", Op::ReadInput, 0, 4, 300},
    {"WriteRegistersUpToTheLastEntry", Op::WriteRegisters, 65535, 127, 130},
    {"WriteRegistersNoneAfterTheLastEntry", Op::WriteRegisters, 0, 0, 257},
    {"DiscreteUpToTheLastEntry", Op::ReadDiscrete, 65535, 5, 1020},
    {"CoilsWholeImage", Op::WriteCoils, 0, 1025, 0},
};

class MasterLimitFixture : public MasterFixture {
 protected:
  MasterLimitFixture() {
    // Nonzero marks, so that a reset to zero or false shows up as well as a stored reply. The 6
    // fits 16 bits, so a refused register write is due to its arguments and not to the values.
    m.WaitCount = 77;
    m.InputRegs.fill(5);
    m.HoldingRegs.fill(6);
    m.InputBits.fill(true);
    m.CoilBits.fill(true);
  }

  // Nothing on the line (not even a discard of stale input), nothing in the module.
  void ExpectNothingHappened(const Module1& before, size_t eventsBefore) {
    EXPECT_TRUE(line->writes.empty());
    // Compared with a count taken before the call, so that events logged earlier do not matter.
    EXPECT_EQ(line->events.size(), eventsBefore);
    EXPECT_EQ(line->totalReads, 0);
    EXPECT_EQ(m.WaitCount, before.WaitCount);
    EXPECT_EQ(m.InputRegs, before.InputRegs);
    EXPECT_EQ(m.HoldingRegs, before.HoldingRegs);
    EXPECT_EQ(m.InputBits, before.InputBits);
    EXPECT_EQ(m.CoilBits, before.CoilBits);
    EXPECT_FALSE(master.CommOk.has_value());
  }
};

class MasterRefusalTest : public MasterLimitFixture, public testing::TestWithParam<LimitCase> {};

TEST_P(MasterRefusalTest, RefusesWithoutSending) {
  const LimitCase& c = GetParam();
  const Module1 before = m;
  const size_t events = line->events.size();
  // A request that got out after all would find bytes to read instead of a silent line.
  line->ScriptReply(Bytes(300, 0x01));
  const Result r = Transact(c.op, 1, c.start, c.count, c.index);
  EXPECT_EQ(r.status, Status::InvalidArgument) << r.Text();
  ExpectNothingHappened(before, events);
}

// GoogleTest needs these names to be unique within the suite and free of blanks and punctuation,
// so a new case must be named accordingly.
INSTANTIATE_TEST_SUITE_P(Arguments, MasterRefusalTest, testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

class MasterAcceptTest : public MasterLimitFixture, public testing::TestWithParam<LimitCase> {};

TEST_P(MasterAcceptTest, SendsStartAndCountAsSixteenBitFields) {
  const LimitCase& c = GetParam();
  const Result r = Transact(c.op, 1, c.start, c.count, c.index);
  EXPECT_EQ(r.status, Status::Timeout) << r.Text();
  // Stops the test here if nothing was sent, since the lines below index into the last write.
  ASSERT_EQ(line->writes.size(), 1u);
  const Bytes& sent = line->LastWrite();
  // High byte first: a count of 1025 travels as 4 and 1, and 4 * 256 + 1 gives it back.
  EXPECT_EQ(sent[2] * 256 + sent[3], c.start);
  EXPECT_EQ(sent[4] * 256 + sent[5], c.count);
}

INSTANTIATE_TEST_SUITE_P(Arguments, MasterAcceptTest, testing::ValuesIn(kAccepted),
                         [](const auto& info) { return std::string(info.param.name); });

// Values that do not fit 16 bits are refused rather than cut; the check covers
// only the registers to be sent.
TEST_F(MasterTest, RegisterValueOutsideSixteenBitsIsRefused) {
  // Cut to 16 bits, 70000 would go out as 4464 and -32769 as 32767.
  for (int32_t bad : {70000, -32769, 65536, static_cast<int32_t>(-2147483647 - 1)}) {
    m.HoldingRegs[2] = bad;
    EXPECT_EQ(master.WriteMultipleRegisters(1, 0, 4, 0).status, Status::InvalidArgument) << bad;
    EXPECT_TRUE(line->writes.empty()) << bad;
  }
  // Register 2 still holds the last bad value, but a count of 2 sends only registers 0 and 1.
  EXPECT_EQ(master.WriteMultipleRegisters(1, 0, 2, 0).status, Status::Timeout)
      << "the bad value lies outside the registers sent";
}

TEST_F(MasterTest, FactorPositionOutsideTheTableSendsNothing) {
  for (int16_t position : {-1, 11, 12000}) {
    link.PortIndex = position;
    m.WaitCount = 77;
    for (Op op :
         {Op::ReadInput, Op::ReadHolding, Op::WriteRegisters, Op::ReadDiscrete, Op::WriteCoils}) {
      // These arguments are within the limits for each operation, so the refusal comes from the
      // port position alone.
      const Result r = Transact(op, 1, 0, 4, 0);
      EXPECT_EQ(r.status, Status::NoTimingFactor) << OpName(op) << " at " << position;
    }
    // Writes add up over the loop, so one check after it covers all five operations.
    EXPECT_TRUE(line->writes.empty());
    EXPECT_EQ(m.WaitCount, 77);
  }
}

}  // namespace
}  // namespace modbus::testing_support
