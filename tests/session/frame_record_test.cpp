// What a frame record says about itself: decoded from its bytes (and the
// request a reply answers), its hex, its time stamp.
#include "session/frame_record.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/config_commands.h"
#include "modbus/crc.h"

namespace session {
namespace {

using Bytes = std::vector<uint8_t>;
using modbus::ClosedFrame;

config::Frame QueryFrame() {
  return config::QueryAddressFrame();
}

// One frame and what Decode must make of it. An empty optional means the field must be absent,
// which is not the same as 0: a read from register 0 has a start of 0, an exception reply has
// none.
struct DecodeCase {
  const char* name;
  Direction direction;
  Bytes bytes;
  // Left empty where the frame is a request itself or its reply is decoded without one.
  Bytes request;  // for In
  std::optional<uint8_t> address;
  std::optional<uint8_t> function;
  std::string functionName;
  std::optional<int32_t> start;
  std::optional<int32_t> count;
  // Registers are unsigned 16-bit numbers held in a wider type, so 0xFFFE is expected as 65534 and
  // not as -2.
  std::vector<int32_t> values;
  std::optional<uint8_t> exceptionCode;
};

// Address, function, then start and count with the high byte first: here 5 registers from 0.
// ClosedFrame adds the checksum, so the tables list only the bytes before it.
const Bytes kReadHolding = ClosedFrame({0x01, 0x03, 0x00, 0x00, 0x00, 0x05});
const Bytes kReadInput = ClosedFrame({0x07, 0x04, 0x00, 0x02, 0x00, 0x02});
const Bytes kReadDiscrete = ClosedFrame({0x01, 0x02, 0x00, 0x08, 0x00, 0x0A});
// One frame for both ends: two calls would give the range two different arrays.
const Bytes kQuery = [] {
  const auto frame = QueryFrame();
  return Bytes(frame.begin(), frame.end());
}();

// Start and count of a read reply come from its request, and only if the functions match. The
// values come from the reply's own bytes, so the second case has a count of 5 but two values. Bits
// are read from the lowest up: 0b10000101 gives 1,0,1,0,0,0,0,1, then 0b11 gives 1,1, and the
// request's count of 10 cuts off the other six.
std::vector<DecodeCase> Cases() {
  // An exception reply sets the top bit of the function, so 0x83 is decoded as function 3 with
  // code 2. The cut reply announces 0x0A data bytes but brings two, so it yields no values rather
  // than a part of them. A wrong checksum does not stop the decoding, and frames of one byte or
  // none leave the later fields empty.
  return {
      {"read holding request",
       Direction::Out,
       kReadHolding,
       {},
       1,
       3,
       "read holding registers",
       0,
       5,
       {},
       {}},
      {"read holding reply takes start and count from the request",
       Direction::In,
       ClosedFrame({0x01, 0x03, 0x04, 0x12, 0x34, 0xFF, 0xFE}),
       kReadHolding,
       1,
       3,
       "read holding registers",
       0,
       5,
       {0x1234, 0xFFFE},
       {}},
      {"read input reply",
       Direction::In,
       ClosedFrame({0x07, 0x04, 0x04, 0x00, 0x01, 0x0F, 0xFF}),
       kReadInput,
       7,
       4,
       "read input registers",
       2,
       2,
       {1, 4095},
       {}},
      {"reply of another function keeps the request's fields out",
       Direction::In,
       ClosedFrame({0x07, 0x03, 0x02, 0x00, 0x09}),
       kReadInput,
       7,
       3,
       "read holding registers",
       {},
       {},
       {9},
       {}},
      {"discrete reply gives the asked number of bits",
       Direction::In,
       ClosedFrame({0x01, 0x02, 0x02, 0b1000'0101, 0b11}),
       kReadDiscrete,
       1,
       2,
       "read discrete inputs",
       8,
       10,
       {1, 0, 1, 0, 0, 0, 0, 1, 1, 1},
       {}},
      {"write registers request carries its values",
       Direction::Out,
       ClosedFrame({0x01, 0x10, 0x00, 0x00, 0x00, 0x02, 0x04, 0x80, 0x00, 0x00, 0x2A}),
       {},
       1,
       0x10,
       "write multiple registers",
       0,
       2,
       {0x8000, 42},
       {}},
      {"write registers reply echoes start and count",
       Direction::In,
       ClosedFrame({0x01, 0x10, 0x00, 0x00, 0x00, 0x04}),
       {},
       1,
       0x10,
       "write multiple registers",
       0,
       4,
       {},
       {}},
      {"write coils request gives its bits",
       Direction::Out,
       ClosedFrame({0x01, 0x0F, 0x00, 0x03, 0x00, 0x03, 0x01, 0b101}),
       {},
       1,
       0x0F,
       "write multiple coils",
       3,
       3,
       {1, 0, 1},
       {}},
      {"exception reply names the function asked and the code",
       Direction::In,
       ClosedFrame({0x01, 0x83, 0x02}),
       kReadHolding,
       1,
       3,
       "read holding registers",
       {},
       {},
       {},
       2},
      {"a cut reply decodes its header, no values",
       Direction::In,
       {0x01, 0x03, 0x0A, 0x00, 0x01},
       kReadHolding,
       1,
       3,
       "read holding registers",
       0,
       5,
       {},
       {}},
      {"a corrupted checksum still decodes what the bytes say",
       Direction::In,
       {0x01, 0x04, 0x02, 0x00, 0x05, 0x00, 0x00},
       kReadInput,
       1,
       4,
       "read input registers",
       2,
       2,
       {5},
       {}},
      {"set address frame",
       Direction::Out,
       ClosedFrame({0xFF, 0x1F, 0x05}),
       {},
       0xFF,
       0x1F,
       "set address",
       {},
       {},
       {5},
       {}},
      {"set baud frame",
       Direction::Out,
       ClosedFrame({0xFF, 0x21, 0x03}),
       {},
       0xFF,
       0x21,
       "set baud",
       {},
       {},
       {3},
       {}},
      {"query address frame has no value",
       Direction::Out,
       kQuery,
       {},
       0xFF,
       0x22,
       "query address",
       {},
       {},
       {},
       {}},
      {"query answer gives the module's address",
       Direction::In,
       ClosedFrame({0xFF, 0x22, 0x09}),
       kQuery,
       0xFF,
       0x22,
       "query address",
       {},
       {},
       {9},
       {}},
      {"unknown function",
       Direction::Out,
       ClosedFrame({0x01, 0x41, 0x00}),
       {},
       1,
       0x41,
       "unknown function",
       {},
       {},
       {},
       {}},
      {"one byte", Direction::In, {0x01}, kReadHolding, 1, {}, "", {}, {}, {}, {}},
      {"silence", Direction::In, {}, kReadHolding, {}, {}, "", {}, {}, {}, {}},
  };
}

TEST(FrameRecordTest, DecodesWhatTheBytesSay) {
  for (const DecodeCase& c : Cases()) {
    // Puts the case's name into each failure message, since the checks below look the same for all
    // rows.
    SCOPED_TRACE(c.name);
    FrameRecord record;
    record.direction = c.direction;
    record.bytes = c.bytes;
    record.request = c.request;
    // Nothing but direction, bytes and request is filled in, so the decoding has to rest on these
    // three.
    const DecodedFrame d = Decode(record);
    EXPECT_EQ(d.address, c.address);
    EXPECT_EQ(d.function, c.function);
    EXPECT_EQ(d.functionName, c.functionName);
    EXPECT_EQ(d.start, c.start);
    EXPECT_EQ(d.count, c.count);
    EXPECT_EQ(d.values, c.values);
    EXPECT_EQ(d.exceptionCode, c.exceptionCode);
  }
}

TEST(FrameRecordTest, HexIsUpperCasePairsWithOneBlank) {
  // No bytes give an empty string, and the blank stands only between pairs, not after the last
  // one.
  EXPECT_EQ(HexBytes({}), "");
  EXPECT_EQ(HexBytes({0x0A}), "0A");
  EXPECT_EQ(HexBytes({0x01, 0x03, 0x00, 0xff, 0xC9}), "01 03 00 FF C9");
}

// Milliseconds are rounded down, not to the nearest. The last instant below lies 500 microseconds
// before the epoch; rounding down gives -1 ms and so 23:59:59.999, where cutting toward zero would
// give 0 and jump to 1970.
TEST(FrameRecordTest, IsoTimeIsUtcWithMilliseconds) {
  using namespace std::chrono;
  const sys_days day = year{2026} / December / 22;
  // 345,999 microseconds must print as .345; rounding to the nearest would give .346, a moment
  // that has not come yet.
  EXPECT_EQ(IsoTimeMs(day + hours{6} + minutes{40} + seconds{12} + microseconds{345'999}),
            "2026-12-22T06:40:12.345Z");
  EXPECT_EQ(IsoTimeMs(system_clock::time_point{}), "1970-01-01T00:00:00.000Z");
  // The year 2000 is divisible by 400 and so has a 29 February, and 7 ms must be padded to three
  // digits.
  EXPECT_EQ(IsoTimeMs(sys_days{year{2000} / February / 29} + milliseconds{7}),
            "2000-02-29T00:00:00.007Z");
  // Before 1970 the millisecond is the one the instant falls in, as after it.
  EXPECT_EQ(IsoTimeMs(sys_days{year{1969} / December / 31} + hours{23} + minutes{59} + seconds{59} +
                      microseconds{999'500}),
            "1969-12-31T23:59:59.999Z");
}

}  // namespace
}  // namespace session
