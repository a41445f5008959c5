// The checksum register against the published CRC-16/MODBUS values.
#include "modbus/crc.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

namespace modbus {
namespace {

using Bytes = std::vector<uint8_t>;

struct SumCase {
  const char* name;
  Bytes bytes;
  uint8_t hi;
  uint8_t lo;
};

Bytes Ascii(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

const SumCase kSums[] = {
    {"NoBytesLeaveTheStartValue", {}, 0xFF, 0xFF},
    {"CheckValueOfTheDigits", Ascii("123456789"), 0x4B, 0x37},
    {"ReadInputRegistersRequest", {0x01, 0x04, 0x00, 0x00, 0x00, 0x04}, 0xC9, 0xF1},
    {"ReadHoldingRegistersRequest", {0x01, 0x03, 0x00, 0x00, 0x00, 0x05}, 0xC9, 0x85},
    // A correct frame fed together with its own checksum leaves the register at 0.
    {"RequestWithItsChecksum", {0x01, 0x04, 0x00, 0x00, 0x00, 0x04, 0xF1, 0xC9}, 0x00, 0x00},
    {"ReplyWithItsChecksum",
     {0x01, 0x04, 0x08, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xD4, 0xC9},
     0x00,
     0x00},
};

class CrcSumTest : public testing::TestWithParam<SumCase> {};

TEST_P(CrcSumTest, RegisterHoldsTheChecksum) {
  CrcRegister crc;
  crc.CrcStart();
  for (uint8_t b : GetParam().bytes) crc.CrcAddByte(b);
  EXPECT_EQ(crc.CrcHi, GetParam().hi);
  EXPECT_EQ(crc.CrcLo, GetParam().lo);
}

INSTANTIATE_TEST_SUITE_P(Frames, CrcSumTest, testing::ValuesIn(kSums),
                         [](const auto& info) { return std::string(info.param.name); });

struct ShiftCase {
  uint8_t hi, lo, wantHi, wantLo;
};

TEST(CrcShiftRight, HighBitZeroMovesIntoLowBitSeven) {
  const ShiftCase cases[] = {
      {0x01, 0x00, 0x00, 0x80},
      {0x00, 0x01, 0x00, 0x00},
      {0xFF, 0xFF, 0x7F, 0xFF},
      {0x80, 0xFE, 0x40, 0x7F},
  };
  for (const ShiftCase& c : cases) {
    CrcRegister crc;
    crc.CrcHi = c.hi;
    crc.CrcLo = c.lo;
    crc.CrcShiftRight();
    EXPECT_EQ(crc.CrcHi, c.wantHi) << "from " << int{c.hi} << "/" << int{c.lo};
    EXPECT_EQ(crc.CrcLo, c.wantLo) << "from " << int{c.hi} << "/" << int{c.lo};
  }
}

// The byte is an input: a caller may hand in a constant, and a mutable byte
// comes back as it went in.
static_assert(
    std::is_invocable_v<decltype(&CrcRegister::CrcAddByte), CrcRegister&, const uint8_t&>);

TEST(CloseFrame, StoresLowByteThenHighByte) {
  CrcRegister crc;
  Bytes frame = {0x01, 0x03, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00};
  CloseFrame(crc, frame);
  EXPECT_EQ(frame, (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x05, 0x85, 0xC9}));
}

TEST(FrameChecksumMatches, ComparesTheTwoBytesAtTheExpectedLength) {
  const Bytes good = {0x01, 0x02, 0x02, 0x05, 0x03, 0xFA, 0xE9};
  struct Case {
    const char* what;
    Bytes reply;
    size_t length;
    bool matches;
  };
  Bytes extra = good;
  extra.push_back(0x55);
  Bytes lowWrong = good;
  lowWrong[5] ^= 1;
  Bytes highWrong = good;
  highWrong[6] ^= 1;
  const Case cases[] = {
      {"correct", good, 7, true},
      {"a byte beyond the length is not looked at", extra, 7, true},
      {"low byte wrong", lowWrong, 7, false},
      {"high byte wrong", highWrong, 7, false},
      {"length beyond the reply", good, 8, false},
  };
  for (const Case& c : cases) {
    CrcRegister crc;
    EXPECT_EQ(FrameChecksumMatches(crc, c.reply, c.length), c.matches) << c.what;
  }
}

// The register is shared: after a check it holds the checksum of the bytes
// received, not of the two that came with them.
TEST(FrameChecksumMatches, LeavesTheRegisterAtTheReceivedFramesChecksum) {
  const Bytes reply = {0x01, 0x02, 0x02, 0x05, 0x03, 0x00, 0x00};
  CrcRegister crc;
  EXPECT_FALSE(FrameChecksumMatches(crc, reply, reply.size()));
  EXPECT_EQ(crc.CrcLo, 0xFA);
  EXPECT_EQ(crc.CrcHi, 0xE9);
}

}  // namespace
}  // namespace modbus
