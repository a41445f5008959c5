// Every transaction's request and reply byte for byte, and what lands in the images.
#include <functional>

#include "master_fixture.h"

namespace modbus::testing_support {
namespace {

// Each row prepares the images, scripts a reply, runs one operation and then checks the bytes sent
// and the entries stored. Rows with a literal checksum pin its value too, while those built with
// ClosedFrame rely on the program's own checksum and pin the rest of the frame. In a row, start
// goes out in the request and index picks the first entry of the local image; the two are
// independent. The last test checks the reply length on its own, without a line.
struct FrameCase {
  const char* name;
  Op op;
  uint8_t address;
  int32_t start, count, index;
  std::function<void(Module1&)> prepare;
  Bytes request;
  Bytes reply;
  std::function<void(const Module1&)> verify;
};

// Failures name the case, not its bytes.
void PrintTo(const FrameCase& c, std::ostream* os) {
  *os << c.name;
}

// For rows with nothing to prepare: the test calls prepare without a check, and an empty
// std::function would throw.
void Nothing(Module1&) {}

// Fills from entry 0, so it suits rows whose index is 0; later entries keep their values.
void SetHolding(Module1& m, std::initializer_list<int32_t> values) {
  int i = 0;
  for (int32_t v : values) m.HoldingRegs[i++] = v;
}

// The numbers in on are offsets from from. Coils are only set, never cleared, so the others rely
// on the new image being false.
void SetCoils(Module1& m, int from, std::initializer_list<int> on) {
  for (int i : on) m.CoilBits[from + i] = true;
}

// want may run past the bits that were read, which lets a row check that the neighbouring entries
// kept their values.
void ExpectBits(const Module1& m, int from, const std::vector<bool>& want) {
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(m.InputBits[from + i], want[i]) << "InputBits(" << from + i << ")";
}

const FrameCase kFrames[] = {
    {"ReadInputRegistersExample",
     Op::ReadInput,
     1,
     0,
     4,
     0,
     [](Module1& m) { m.InputRegs[4] = -5; },
     {0x01, 0x04, 0x00, 0x00, 0x00, 0x04, 0xF1, 0xC9},
     {0x01, 0x04, 0x08, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xD4, 0xC9},
     [](const Module1& m) {
       // Data comes high byte first: 01 02 is 1 * 256 + 2 = 258.
       EXPECT_EQ(m.InputRegs[0], 258);
       EXPECT_EQ(m.InputRegs[1], 772);
       EXPECT_EQ(m.InputRegs[2], 1286);
       EXPECT_EQ(m.InputRegs[3], 1800);
       // Entry 4 is the first one past the count and must keep the value set beforehand.
       EXPECT_EQ(m.InputRegs[4], -5);
     }},
    // Register values are unsigned 16 bits: FF FF is 65535, not -1.
    {"ReadHoldingRegistersExample",
     Op::ReadHolding,
     1,
     0,
     5,
     0,
     Nothing,
     {0x01, 0x03, 0x00, 0x00, 0x00, 0x05, 0x85, 0xC9},
     {0x01, 0x03, 0x0A, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0xFF, 0xFF, 0x0E, 0x97},
     [](const Module1& m) {
       for (int i = 0; i < 4; ++i) EXPECT_EQ(m.HoldingRegs[i], i + 1);
       EXPECT_EQ(m.HoldingRegs[4], 65535);
     }},
    {"AddressStartAndCountGoHighByteFirst", Op::ReadHolding, 0x2A, 0x1234, 2, 10, Nothing,
     ClosedFrame({0x2A, 0x03, 0x12, 0x34, 0x00, 0x02}),
     ClosedFrame({0x2A, 0x03, 0x04, 0xAB, 0xCD, 0x00, 0x01}),
     [](const Module1& m) {
       // The start 0x1234 appears only in the request; index 10 decides where the values land, so
       // entry 0 stays untouched.
       EXPECT_EQ(m.HoldingRegs[10], 0xABCD);
       EXPECT_EQ(m.HoldingRegs[11], 1);
       EXPECT_EQ(m.HoldingRegs[0], 0);
     }},
    {"ReadOfZeroRegistersTakesFiveBytesAndStoresNothing", Op::ReadInput, 1, 0, 0, 0,
     [](Module1& m) { m.InputRegs[0] = 9; }, ClosedFrame({0x01, 0x04, 0x00, 0x00, 0x00, 0x00}),
     ClosedFrame({0x01, 0x04, 0x00}), [](const Module1& m) { EXPECT_EQ(m.InputRegs[0], 9); }},
    {"RegisterReadStoresUpToEntry255Only", Op::ReadInput, 1, 0, 4, 254,
     [](Module1& m) { m.InputRegs[256] = -7; }, ClosedFrame({0x01, 0x04, 0x00, 0x00, 0x00, 0x04}),
     ClosedFrame({0x01, 0x04, 0x08, 0x00, 0x0A, 0x00, 0x0B, 0x00, 0x0C, 0x00, 0x0D}),
     [](const Module1& m) {
       // Four registers from index 254 would reach entry 257. The first two values, 10 and 11, are
       // stored and the other two dropped, yet the transaction still succeeds.
       EXPECT_EQ(m.InputRegs[254], 10);
       EXPECT_EQ(m.InputRegs[255], 11);
       EXPECT_EQ(m.InputRegs[256], -7);
     }},
    // 255 in the last register gives exactly the bytes of the written-down example.
    {"WriteMultipleRegistersExample",
     Op::WriteRegisters,
     1,
     0,
     4,
     0,
     [](Module1& m) {
       // On the wire 1000 is 03 E8 and 10000 is 27 10, after a byte count of 4 * 2 = 8.
       SetHolding(m, {100, 1000, 10000, 255});
     },
     {0x01, 0x10, 0x00, 0x00, 0x00, 0x04, 0x08, 0x00, 0x64, 0x03, 0xE8, 0x27, 0x10, 0x00, 0xFF,
      0xB8, 0xA9},
     {0x01, 0x10, 0x00, 0x00, 0x00, 0x04, 0xC1, 0xCA},
     [](const Module1&) {}},
    {"MinusOneGoesAsSixteenBitTwosComplement",
     Op::WriteRegisters,
     1,
     0,
     4,
     0,
     [](Module1& m) {
       // Only the last register differs from the example above. The reply is the same, since it
       // repeats start and count but no values.
       SetHolding(m, {100, 1000, 10000, -1});
     },
     {0x01, 0x10, 0x00, 0x00, 0x00, 0x04, 0x08, 0x00, 0x64, 0x03, 0xE8, 0x27, 0x10, 0xFF, 0xFF,
      0xF9, 0x59},
     {0x01, 0x10, 0x00, 0x00, 0x00, 0x04, 0xC1, 0xCA},
     [](const Module1&) {}},
    {"RegisterValuesAtTheEndsOfTheirRange", Op::WriteRegisters, 1, 7, 3, 2,
     [](Module1& m) {
       // Signed and unsigned values share the 16 bits: -32768 goes out as 80 00, 65535 as FF FF
       // and -256 as FF 00.
       m.HoldingRegs[2] = -32768;
       m.HoldingRegs[3] = 65535;
       m.HoldingRegs[4] = -256;
     },
     ClosedFrame({0x01, 0x10, 0x00, 0x07, 0x00, 0x03, 0x06, 0x80, 0x00, 0xFF, 0xFF, 0xFF, 0x00}),
     ClosedFrame({0x01, 0x10, 0x00, 0x07, 0x00, 0x03}), [](const Module1&) {}},
    {"ReadDiscreteInputsExampleWritesTrueAndFalse",
     Op::ReadDiscrete,
     1,
     0,
     10,
     0,
     [](Module1& m) { std::fill_n(m.InputBits.begin(), 11, true); },
     {0x01, 0x02, 0x00, 0x00, 0x00, 0x0A, 0xF8, 0x0D},
     {0x01, 0x02, 0x02, 0x05, 0x03, 0xFA, 0xE9},
     [](const Module1& m) {
       // 05 gives inputs 0 and 2, 03 gives inputs 8 and 9. All eleven entries were true before, so
       // the false ones prove that zeros are written, and the last one that entry 10 is left
       // alone.
       ExpectBits(m, 0, {true, false, true, false, false, false, false, false, true, true, true});
     }},
    {"EightBitsTakeOneDataByte", Op::ReadDiscrete, 1, 0, 8, 0, Nothing,
     ClosedFrame({0x01, 0x02, 0x00, 0x00, 0x00, 0x08}), ClosedFrame({0x01, 0x02, 0x01, 0x81}),
     [](const Module1& m) {
       // 0x81 has bits 0 and 7 set, the two ends of a full byte.
       ExpectBits(m, 0, {true, false, false, false, false, false, false, true});
     }},
    // Bits of the last data byte beyond the count are not stored.
    {"NineBitsTakeTwoDataBytes", Op::ReadDiscrete, 1, 0, 9, 0,
     [](Module1& m) { m.InputBits[9] = true; }, ClosedFrame({0x01, 0x02, 0x00, 0x00, 0x00, 0x09}),
     ClosedFrame({0x01, 0x02, 0x02, 0x00, 0xFD}),
     [](const Module1& m) {
       // 0xFD has bit 0 set and bit 1 clear. Entry 8 becomes true, while entry 9, true beforehand,
       // would turn false if the spare bits were stored.
       ExpectBits(m, 0, {false, false, false, false, false, false, false, false, true, true});
     }},
    {"ReadOfZeroBitsStoresNothing", Op::ReadDiscrete, 1, 0, 0, 0,
     [](Module1& m) { m.InputBits[0] = true; }, ClosedFrame({0x01, 0x02, 0x00, 0x00, 0x00, 0x00}),
     ClosedFrame({0x01, 0x02, 0x00}), [](const Module1& m) { EXPECT_TRUE(m.InputBits[0]); }},
    {"BitReadReachesTheLastImageEntry", Op::ReadDiscrete, 1, 0, 5, 1020, Nothing,
     ClosedFrame({0x01, 0x02, 0x00, 0x00, 0x00, 0x05}), ClosedFrame({0x01, 0x02, 0x01, 0x15}),
     [](const Module1& m) {
       // 0x15 has bits 0, 2 and 4 set, which land in entries 1020, 1022 and 1024. The check starts
       // at 1019 to see that the entry before them stays false.
       ExpectBits(m, 1019, {false, true, false, true, false, true});
     }},
    {"WriteMultipleCoilsExample",
     Op::WriteCoils,
     1,
     0,
     10,
     0,
     [](Module1& m) {
       SetCoils(m, 0, {0, 2, 8, 9});
     },
     {0x01, 0x0F, 0x00, 0x00, 0x00, 0x0A, 0x02, 0x05, 0x03, 0xA6, 0x69},
     {0x01, 0x0F, 0x00, 0x00, 0x00, 0x0A, 0xD5, 0xCC},
     [](const Module1&) {}},
    {"EightCoilsSendOneDataByte", Op::WriteCoils, 1, 0, 8, 100,
     [](Module1& m) {
       // Nine coils are set but eight are sent: coil 108 must add neither a bit nor a second data
       // byte.
       SetCoils(m, 100, {0, 1, 2, 3, 4, 5, 6, 7, 8});
     },
     ClosedFrame({0x01, 0x0F, 0x00, 0x00, 0x00, 0x08, 0x01, 0xFF}),
     ClosedFrame({0x01, 0x0F, 0x00, 0x00, 0x00, 0x08}), [](const Module1&) {}},
    // Coil 9 is beyond the count: the last byte carries only bit 0.
    {"NineCoilsSendTwoDataBytes", Op::WriteCoils, 1, 0, 9, 0,
     [](Module1& m) {
       SetCoils(m, 0, {8, 9, 10});
     },
     ClosedFrame({0x01, 0x0F, 0x00, 0x00, 0x00, 0x09, 0x02, 0x00, 0x01}),
     ClosedFrame({0x01, 0x0F, 0x00, 0x00, 0x00, 0x09}), [](const Module1&) {}},
    {"ZeroCoilsSendByteCountZero", Op::WriteCoils, 1, 0, 0, 0,
     [](Module1& m) { SetCoils(m, 0, {0}); },
     ClosedFrame({0x01, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x00}),
     ClosedFrame({0x01, 0x0F, 0x00, 0x00, 0x00, 0x00}), [](const Module1&) {}},
    {"CoilsAllFalseSendZeroBytes", Op::WriteCoils, 1, 0, 16, 0, Nothing,
     ClosedFrame({0x01, 0x0F, 0x00, 0x00, 0x00, 0x10, 0x02, 0x00, 0x00}),
     ClosedFrame({0x01, 0x0F, 0x00, 0x00, 0x00, 0x10}), [](const Module1&) {}},
};

class MasterFrameTest : public MasterFixture, public testing::TestWithParam<FrameCase> {};

// The reply is scripted before the call because Transact returns only once the exchange is over.
TEST_P(MasterFrameTest, SendsTheRequestAndTakesTheReply) {
  const FrameCase& c = GetParam();
  c.prepare(m);
  line->ScriptReply(c.reply);

  const Result r = Transact(c.op, c.address, c.start, c.count, c.index);

  EXPECT_TRUE(r.ok()) << r.Text();
  // Exactly one write: the request goes out whole and is not repeated. The test stops here
  // otherwise, as the next check reads the last write.
  ASSERT_EQ(line->writes.size(), 1u);
  EXPECT_EQ(Hex(line->LastWrite()), Hex(c.request));
  EXPECT_EQ(master.CommOk, std::optional<bool>(true));
  EXPECT_EQ(m.WaitCount, 0);
  // Nothing may be left in the buffer, so the reply was taken to its last byte.
  EXPECT_EQ(link.RS232.InBufferCount(), 0);
  c.verify(m);
}

INSTANTIATE_TEST_SUITE_P(Examples, MasterFrameTest, testing::ValuesIn(kFrames),
                         [](const auto& info) { return std::string(info.param.name); });

// A read reply is 5 bytes plus its data: 5 + 2 * 4 = 13 for four registers, and 5 + 2 = 7 for nine
// bits, which round up to two bytes. A write reply is 8 bytes whatever the count.
TEST(ExpectedReplyLength, FollowsFunctionAndCount) {
  struct Case {
    uint8_t function;
    int32_t count;
    size_t length;
  } const cases[] = {
      {4, 4, 13}, {3, 5, 15}, {3, 0, 5}, {16, 4, 8}, {16, 127, 8},
      {2, 10, 7}, {2, 8, 6},  {2, 9, 7}, {2, 0, 5},  {15, 2040, 8},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExpectedReplyLength(c.function, c.count), c.length)
        << "function " << int{c.function} << " count " << c.count;
}

}  // namespace
}  // namespace modbus::testing_support
