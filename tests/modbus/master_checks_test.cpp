// The checks of a reply, in their order: the first failing one is reported,
// and a failed reply changes neither the image nor CommOk.
#include "master_fixture.h"
#include "tests/support/example_frames.h"

namespace modbus::testing_support {
namespace {

// Each table row puts one reply on the in-memory line, runs one transaction and names the status
// it must end in. The parameterized test fills the images with marker values and copies them
// first, so even a partial store shows in the comparison afterwards. Many rows are wrong in two
// ways at once, and the status they expect then shows which check ran first. The plain tests after
// the table cover what a row cannot: an accepted reply with an odd byte count, and CommOk across
// transactions.
struct CheckCase {
  const char* name;
  Op op;
  int32_t count;
  Bytes reply;
  Status status;
};

// Failures name the case, not its bytes.
void PrintTo(const CheckCase& c, std::ostream* os) {
  *os << c.name;
}

using test_support::kInputsReply;
using test_support::WithByte;
// Seven bytes plus the checksum make nine, so index 8 is the checksum's high byte. Must stay above
// kChecks, whose rows read it while being built: objects in one file are initialized from top to
// bottom.
const Bytes kHoldingReply = ClosedFrame({0x01, 0x03, 0x04, 0x00, 0x01, 0x00, 0x02});
// The data bytes carry ten inputs, lowest bit first: 05 sets inputs 0 and 2, 03 sets inputs 8 and
// 9. The checksum sits at indexes 5 (low) and 6 (high).
const Bytes kDiscreteReply = {0x01, 0x02, 0x02, 0x05, 0x03, 0xFA, 0xE9};
using test_support::kWriteRegistersReply;
const Bytes kWriteCoilsReply = {0x01, 0x0F, 0x00, 0x00, 0x00, 0x0A, 0xD5, 0xCC};

// WithByte leaves the old checksum in place, so a row that changes the address or an echoed field
// also has a bad checksum and proves the order of the checks. ClosedFrame rows carry a good
// checksum, so only the named field is wrong. Keep each reply exactly as long as its op and count
// expect (13 bytes for 4 input registers, 8 for a write); a shorter one would be a matter of
// length, not of these checks.
const CheckCase kChecks[] = {
    {"InputAddressBeforeChecksum", Op::ReadInput, 4, WithByte(kInputsReply, 0, 2),
     Status::WrongAddress},
    {"InputFunctionBeforeChecksum", Op::ReadInput, 4, WithByte(kInputsReply, 1, 3),
     Status::WrongFunction},
    {"InputChecksumLowByte", Op::ReadInput, 4, WithByte(kInputsReply, 11, 0xD5),
     Status::BadChecksum},
    {"InputChecksumHighByte", Op::ReadInput, 4, WithByte(kInputsReply, 12, 0xC8),
     Status::BadChecksum},
    {"InputDataByteChanged", Op::ReadInput, 4, WithByte(kInputsReply, 5, 0x00),
     Status::BadChecksum},
    // An exception reply is as long as a read of zero registers expects.
    {"InputExceptionReplyToReadOfZero",
     Op::ReadInput,
     0,
     {0x01, 0x84, 0x02, 0xC2, 0xC1},
     Status::Exception},
    {"HoldingFromAnotherAddress", Op::ReadHolding, 2,
     ClosedFrame({0x02, 0x03, 0x04, 0x00, 0x01, 0x00, 0x02}), Status::WrongAddress},
    {"HoldingAnsweredAsInput", Op::ReadHolding, 2,
     ClosedFrame({0x01, 0x04, 0x04, 0x00, 0x01, 0x00, 0x02}), Status::WrongFunction},
    {"HoldingChecksum", Op::ReadHolding, 2, WithByte(kHoldingReply, 8, kHoldingReply[8] ^ 0x80),
     Status::BadChecksum},
    {"DiscreteFromAnotherAddressWithGoodChecksum", Op::ReadDiscrete, 10,
     ClosedFrame({0x02, 0x02, 0x02, 0x05, 0x03}), Status::WrongAddress},
    {"DiscreteAddressBeforeChecksum", Op::ReadDiscrete, 10, WithByte(kDiscreteReply, 0, 2),
     Status::WrongAddress},
    {"DiscreteWrongFunctionWithGoodChecksum", Op::ReadDiscrete, 10,
     ClosedFrame({0x01, 0x01, 0x02, 0x05, 0x03}), Status::WrongFunction},
    {"DiscreteExceptionReplyToReadOfZero", Op::ReadDiscrete, 0, ClosedFrame({0x01, 0x82, 0x02}),
     Status::Exception},
    {"DiscreteChecksumLowByte", Op::ReadDiscrete, 10, WithByte(kDiscreteReply, 5, 0xFB),
     Status::BadChecksum},
    {"DiscreteChecksumHighByte", Op::ReadDiscrete, 10, WithByte(kDiscreteReply, 6, 0xE8),
     Status::BadChecksum},
    // An exception reply and three stray bytes make eight: not a success.
    {"WriteRegistersExceptionAndStrayBytes",
     Op::WriteRegisters,
     4,
     {0x01, 0x90, 0x02, 0xCD, 0xC1, 0x00, 0x00, 0x00},
     Status::Exception},
    {"WriteRegistersGarbage", Op::WriteRegisters, 4, Bytes(8, 0x55), Status::WrongAddress},
    {"WriteRegistersAddressBeforeChecksum", Op::WriteRegisters, 4,
     WithByte(kWriteRegistersReply, 0, 7), Status::WrongAddress},
    {"WriteRegistersStartNotEchoed", Op::WriteRegisters, 4,
     ClosedFrame({0x01, 0x10, 0x00, 0x01, 0x00, 0x04}), Status::BadEcho},
    {"WriteRegistersCountNotEchoed", Op::WriteRegisters, 4,
     ClosedFrame({0x01, 0x10, 0x00, 0x00, 0x00, 0x03}), Status::BadEcho},
    {"WriteRegistersEchoBeforeChecksum", Op::WriteRegisters, 4,
     WithByte(kWriteRegistersReply, 2, 0x01), Status::BadEcho},
    {"WriteRegistersChecksumLowByte", Op::WriteRegisters, 4,
     WithByte(kWriteRegistersReply, 6, 0xC0), Status::BadChecksum},
    {"WriteRegistersChecksumHighByte", Op::WriteRegisters, 4,
     WithByte(kWriteRegistersReply, 7, 0xCB), Status::BadChecksum},
    {"WriteCoilsAnsweredAsRegisters", Op::WriteCoils, 10,
     ClosedFrame({0x01, 0x10, 0x00, 0x00, 0x00, 0x0A}), Status::WrongFunction},
    {"WriteCoilsCountNotEchoed", Op::WriteCoils, 10,
     ClosedFrame({0x01, 0x0F, 0x00, 0x00, 0x00, 0x0B}), Status::BadEcho},
    {"WriteCoilsChecksum", Op::WriteCoils, 10, WithByte(kWriteCoilsReply, 7, 0x00),
     Status::BadChecksum},
};

// MasterFixture is a plain class, not a gtest one, so it can be joined with TestWithParam, which
// already brings testing::Test. Each row gets a newly built object with its own images and master.
class MasterCheckTest : public MasterFixture, public testing::TestWithParam<CheckCase> {};

TEST_P(MasterCheckTest, FirstFailingCheckIsReportedAndNothingIsStored) {
  const CheckCase& c = GetParam();
  // A register read stores 0 to 65535, so a negative marker cannot be mistaken for a stored value.
  // The bits start true because the discrete replies contain zeros that would clear some of them.
  m.InputRegs.fill(-3);
  m.HoldingRegs.fill(-4);
  m.InputBits.fill(true);
  // Copied after the fill and before the transaction; taken any later it could already hold what a
  // wrong store left.
  const Module1 before = m;
  line->ScriptReply(c.reply);

  const Result r = Transact(c.op, 1, 0, c.count, 0);

  EXPECT_EQ(r.status, c.status) << r.Text();
  // Empty is what a new master starts with; a failure must not even store false.
  EXPECT_FALSE(master.CommOk.has_value());
  EXPECT_EQ(m.InputRegs, before.InputRegs);
  EXPECT_EQ(m.HoldingRegs, before.HoldingRegs);
  EXPECT_EQ(m.InputBits, before.InputBits);
  EXPECT_EQ(link.RS232.InBufferCount(), 0) << "the bytes read are discarded";
}

// The row's name becomes part of the test's name, so names must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Replies, MasterCheckTest, testing::ValuesIn(kChecks),
                         [](const auto& info) { return std::string(info.param.name); });

// Only address, function and checksum decide; the byte count is not looked at.
TEST_F(MasterTest, ReadTakesAReplyWhoseByteCountIsWrong) {
  // The byte count claims 0x63 = 99 data bytes, but one register was asked for, so the reply is 5
  // + 2 = 7 bytes long. The value is 00 2A, which is 42.
  line->ScriptReply(ClosedFrame({0x01, 0x03, 0x63, 0x00, 0x2A}));
  const Result r = master.ReadHoldingRegisters(1, 0, 1, 0);
  EXPECT_TRUE(r.ok()) << r.Text();
  EXPECT_EQ(m.HoldingRegs[0], 42);
}

TEST_F(MasterTest, SuccessAfterAFailureSetsCommOk) {
  line->ScriptReply(WithByte(kInputsReply, 0, 2));
  EXPECT_EQ(master.ReadInputRegisters(1, 0, 4, 0).status, Status::WrongAddress);
  EXPECT_FALSE(master.CommOk.has_value());
  // The same master and line serve both calls, so this also shows that nothing of the rejected
  // reply is left to spoil the next one.
  line->ScriptReply(kInputsReply);
  EXPECT_TRUE(master.ReadInputRegisters(1, 0, 4, 0).ok());
  EXPECT_EQ(master.CommOk, std::optional<bool>(true));
}

// A transaction never clears the flag: callers do that before the call.
TEST_F(MasterTest, FailureLeavesCommOkAsTheCallerSetIt) {
  // Starting from true makes a reset visible; with the empty start value, a master that cleared
  // the flag would pass as well.
  master.CommOk = true;
  line->ScriptReply(WithByte(kInputsReply, 12, 0x00));
  EXPECT_EQ(master.ReadInputRegisters(1, 0, 4, 0).status, Status::BadChecksum);
  EXPECT_EQ(master.CommOk, std::optional<bool>(true));
}

}  // namespace
}  // namespace modbus::testing_support
