/*
 * Feeds raw Modbus RTU bytes to a KelmModule in memory and checks what it replies and what it
 * keeps. Bytes go in through Receive with the line settings they were sent at, Silence then ends
 * whatever is still pending, and both hand back exchanges that hold the heard bytes and the reply.
 * ReplyTo joins the two steps for tests that need just the reply; those about chunks, wrong
 * settings or dropped bytes call Receive themselves. A module starts with ExampleSetup's tables at
 * address 1 and 19200 baud, and what one frame changes holds for the next, so the order of frames
 * within a test matters.
 */
#include "sim/kelm_module.h"

#include <gtest/gtest.h>

#include "sim/modbus_functions.h"
#include "tests/sim/frames.h"
#include "tests/support/example_frames.h"

namespace sim {
namespace {

using test_support::kReadInputsRequest;
using testing::Bytes;
using testing::ClosedFrame;
using testing::Line8N2;

ModuleSetup ExampleSetup() {
  ModuleSetup setup;
  // Registers travel high byte first, so these values (0x0102, 0x0304, 0x0506, 0x0708) appear in a
  // reply as the bytes 1 to 8, and a swapped byte or register is plain to see.
  setup.tables.input = {258, 772, 1286, 1800};
  setup.tables.holding = {11, 22, 33, 44, 55};
  return setup;
}

// Everything the module makes of `frame` heard whole, the silence after it included.
std::vector<Exchange> Hear(KelmModule& m, const Bytes& frame, uint32_t baud = 19200) {
  // Receive hands back the frames it can finish by itself. Bytes still pending come out at the
  // silence, so those exchanges are appended after the others, which keeps the order heard.
  auto out = m.Receive(frame, Line8N2(baud));
  for (auto& ex : m.Silence()) out.push_back(std::move(ex));
  return out;
}

// The bytes the module sends for `frame` (empty when it keeps silent).
Bytes ReplyTo(KelmModule& m, const Bytes& frame, uint32_t baud = 19200) {
  Bytes reply;
  for (const auto& ex : Hear(m, frame, baud))
    reply.insert(reply.end(), ex.reply.begin(), ex.reply.end());
  return reply;
}

struct ExampleCase {
  const char* what;
  Bytes request;
  Bytes reply;
};

TEST(KelmModuleTest, ExampleFramesGetTheirReplies) {
  const ExampleCase cases[] = {
      {"read 4 input registers",
       {0x01, 0x04, 0x00, 0x00, 0x00, 0x04, 0xF1, 0xC9},
       {0x01, 0x04, 0x08, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xD4, 0xC9}},
      {"read 5 holding registers",
       {0x01, 0x03, 0x00, 0x00, 0x00, 0x05, 0x85, 0xC9},
       {0x01, 0x03, 0x0A, 0x00, 0x0B, 0x00, 0x16, 0x00, 0x21, 0x00, 0x2C, 0x00, 0x37, 0x1C, 0x5F}},
      {"write 4 holding registers",
       {0x01, 0x10, 0x00, 0x00, 0x00, 0x04, 0x08, 0x00, 0x64, 0x03, 0xE8, 0x27, 0x10, 0x00, 0xFF,
        0xB8, 0xA9},
       {0x01, 0x10, 0x00, 0x00, 0x00, 0x04, 0xC1, 0xCA}},
      {"write 10 coils",
       {0x01, 0x0F, 0x00, 0x00, 0x00, 0x0A, 0x02, 0x05, 0x03, 0xA6, 0x69},
       {0x01, 0x0F, 0x00, 0x00, 0x00, 0x0A, 0xD5, 0xCC}},
      {"read 10 discrete inputs, none set",
       {0x01, 0x02, 0x00, 0x00, 0x00, 0x0A, 0xF8, 0x0D},
       ClosedFrame({0x01, 0x02, 0x02, 0x00, 0x00})},
  };
  for (const auto& c : cases) {
    // A new module for each case keeps the register and coil writes from changing what another
    // case reads.
    KelmModule m(ExampleSetup());
    EXPECT_EQ(ReplyTo(m, c.request), c.reply) << c.what;
  }
}

TEST(KelmModuleTest, WrittenRegistersAreReadBack) {
  KelmModule m(ExampleSetup());
  ReplyTo(m, {0x01, 0x10, 0x00, 0x00, 0x00, 0x04, 0x08, 0x00, 0x64, 0x03, 0xE8, 0x27, 0x10, 0x00,
              0xFF, 0xB8, 0xA9});
  // Four registers were written but five are read: the fifth still holds 55 (0x37) from the setup,
  // which shows that the write stopped at its quantity.
  const Bytes expected{0x01, 0x03, 0x0A, 0x00, 0x64, 0x03, 0xE8, 0x27,
                       0x10, 0x00, 0xFF, 0x00, 0x37, 0x20, 0x9D};
  EXPECT_EQ(ReplyTo(m, {0x01, 0x03, 0x00, 0x00, 0x00, 0x05, 0x85, 0xC9}), expected);
}

TEST(KelmModuleTest, WrittenCoilsAreReadAsDiscreteInputs) {
  KelmModule m(ExampleSetup());
  ReplyTo(m, {0x01, 0x0F, 0x00, 0x00, 0x00, 0x0A, 0x02, 0x05, 0x03, 0xA6, 0x69});
  const Bytes expected{0x01, 0x02, 0x02, 0x05, 0x03, 0xFA, 0xE9};
  EXPECT_EQ(ReplyTo(m, {0x01, 0x02, 0x00, 0x00, 0x00, 0x0A, 0xF8, 0x0D}), expected);
  // Coil bits go lowest first: 0x05 sets coils 0 and 2, and 0x03 in the second byte sets coils 8
  // and 9. Coil 9 is the last of the ten written, so coil 10 must stay clear.
  EXPECT_TRUE(m.Tables().coils[9]);
  EXPECT_FALSE(m.Tables().coils[10]);
}

// Builds a function 0x10 request without its checksum, which ClosedFrame adds. Quantity and byte
// count are separate so that a case can make them disagree, as 2 registers with 2 bytes do. The
// byte count travels in one byte, so it must not exceed 255.
Bytes WriteRegistersBody(unsigned start, unsigned quantity, unsigned byteCount) {
  Bytes body{0x01,
             0x10,
             uint8_t(start >> 8),
             uint8_t(start),
             uint8_t(quantity >> 8),
             uint8_t(quantity),
             uint8_t(byteCount)};
  // The filler is sized by byteCount, not by quantity, so the frame is as long as it says. For 124
  // registers that is 7 + 248 bytes, 257 with the checksum, one more than a Modbus RTU frame may
  // have; an exception is expected all the same.
  body.resize(body.size() + byteCount, 0x5A);
  return body;
}

// Zero can stand for a normal reply because Modbus exception codes start at 1.
struct ExceptionCase {
  const char* what;
  Bytes body;    // closed by the test
  uint8_t code;  // 0: a normal reply
};

TEST(KelmModuleTest, RequestsOutsideTheModuleGetExceptions) {
  // Ranges are tried on both sides of their edge: 125 registers from 131 (0x83) end at 255, the
  // last one, while from 132 they reach 256. A quantity over the protocol's limit is reported
  // before an address out of range: 2001 discrete inputs break both rules and get kIllegalValue,
  // while 2000 get kIllegalAddress.
  const ExceptionCase cases[] = {
      {"write single coil is unknown", {0x01, 0x05, 0x00, 0x00, 0xFF, 0x00}, kIllegalFunction},
      {"read coils is unknown", {0x01, 0x01, 0x00, 0x00, 0x00, 0x01}, kIllegalFunction},
      {"unknown function of unknown length", {0x01, 0x2B, 0x0E, 0x01, 0x00}, kIllegalFunction},
      {"holding 131..255", {0x01, 0x03, 0x00, 0x83, 0x00, 0x7D}, 0},
      {"holding 132..256", {0x01, 0x03, 0x00, 0x84, 0x00, 0x7D}, kIllegalAddress},
      {"input 256", {0x01, 0x04, 0x01, 0x00, 0x00, 0x01}, kIllegalAddress},
      {"discrete input 1024", {0x01, 0x02, 0x04, 0x00, 0x00, 0x01}, 0},
      {"discrete inputs 1024..1025", {0x01, 0x02, 0x04, 0x00, 0x00, 0x02}, kIllegalAddress},
      {"2000 discrete inputs: a legal quantity beyond the table",
       {0x01, 0x02, 0x00, 0x00, 0x07, 0xD0},
       kIllegalAddress},
      {"2001 discrete inputs", {0x01, 0x02, 0x00, 0x00, 0x07, 0xD1}, kIllegalValue},
      {"read 0 registers", {0x01, 0x03, 0x00, 0x00, 0x00, 0x00}, kIllegalValue},
      {"read 126 registers", {0x01, 0x04, 0x00, 0x00, 0x00, 0x7E}, kIllegalValue},
      {"write 123 registers", WriteRegistersBody(0, 123, 246), 0},
      {"write 124 registers", WriteRegistersBody(0, 124, 248), kIllegalValue},
      {"write registers, byte count not twice the quantity", WriteRegistersBody(0, 2, 2),
       kIllegalValue},
      {"write registers 255..256", WriteRegistersBody(255, 2, 4), kIllegalAddress},
      {"write 0 coils", {0x01, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x00}, kIllegalValue},
      {"write 10 coils with one data byte",
       {0x01, 0x0F, 0x00, 0x00, 0x00, 0x0A, 0x01, 0x05},
       kIllegalValue},
      {"write coils 1024..1025", {0x01, 0x0F, 0x04, 0x00, 0x00, 0x02, 0x01, 0x03}, kIllegalAddress},
  };
  for (const auto& c : cases) {
    KelmModule m(ExampleSetup());
    // This is a copy, so the tables after a refused write can be compared with those before it.
    const ModuleTables before = m.Tables();
    const Bytes reply = ReplyTo(m, ClosedFrame(c.body));
    // The shortest reply is five bytes: address, function, exception code and two of checksum.
    // ASSERT ends the test here, since reply[1] below would read past the end of an empty reply.
    ASSERT_GE(reply.size(), 5u) << c.what;
    if (c.code == 0) {
      EXPECT_EQ(reply[1], c.body[1]) << c.what;
      continue;
    }
    // An exception repeats the function with its top bit set, so 0x10 comes back as 0x90, and the
    // code follows.
    EXPECT_EQ(reply, ClosedFrame({0x01, uint8_t(c.body[1] | 0x80), c.code})) << c.what;
    EXPECT_EQ(m.Tables().holding, before.holding) << c.what;
    EXPECT_EQ(m.Tables().coils, before.coils) << c.what;
  }
}

TEST(KelmModuleTest, IgnoresWhatIsNotAGoodFrameForIt) {
  const Bytes read{0x01, 0x03, 0x00, 0x00, 0x00, 0x05, 0x85, 0xC9};
  // The broadcast is a well-formed write of 1 to register 0. The check of the holding table below
  // expects 11 there, so it shows that the write was not carried out, which silence alone would
  // not.
  const struct {
    const char* what;
    Bytes heard;
  } cases[] = {
      {"bad checksum low byte", {0x01, 0x03, 0x00, 0x00, 0x00, 0x05, 0x84, 0xC9}},
      {"bad checksum high byte", {0x01, 0x03, 0x00, 0x00, 0x00, 0x05, 0x85, 0xC8}},
      {"other address", ClosedFrame({0x02, 0x03, 0x00, 0x00, 0x00, 0x05})},
      {"broadcast", ClosedFrame({0x00, 0x10, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00, 0x01})},
      {"Modbus function to 255", ClosedFrame({0xFF, 0x03, 0x00, 0x00, 0x00, 0x05})},
      {"unknown function to another address", ClosedFrame({0x02, 0x2B, 0x0E, 0x01, 0x00})},
      {"a frame cut short", {0x01, 0x03, 0x00, 0x00}},
      {"noise", {0x13, 0x37}},
  };
  for (const auto& c : cases) {
    KelmModule m(ExampleSetup());
    EXPECT_TRUE(ReplyTo(m, c.heard).empty()) << c.what;
    EXPECT_EQ(m.Tables().holding, ExampleSetup().tables.holding) << c.what;
    // The next frame after the silence is heard afresh.
    EXPECT_EQ(ReplyTo(m, read).size(), 15u) << c.what;
  }
}

TEST(KelmModuleTest, FramesAreTakenByTheirLengthWhateverTheChunks) {
  KelmModule m(ExampleSetup());
  const Bytes write{0x01, 0x10, 0x00, 0x00, 0x00, 0x04, 0x08, 0x00, 0x64,
                    0x03, 0xE8, 0x27, 0x10, 0x00, 0xFF, 0xB8, 0xA9};
  // Silence is not called in between, so the bytes add up across the calls. Before the last byte
  // not even an unanswered exchange may come out.
  for (size_t i = 0; i + 1 < write.size(); ++i) {
    EXPECT_TRUE(m.Receive(Bytes{write[i]}, Line8N2(19200)).empty()) << "after byte " << i;
  }
  // The seventh byte gives 8 data bytes, so the frame must end after 7 + 8 + 2 = 17 bytes, and the
  // module answers without waiting for a silence.
  const auto last = m.Receive(Bytes{write.back()}, Line8N2(19200));
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].reply.size(), 8u);

  Bytes twoReads = kReadInputsRequest;
  twoReads.insert(twoReads.end(), twoReads.begin(), twoReads.end());
  const auto both = m.Receive(twoReads, Line8N2(19200));
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].reply, both[1].reply);
}

TEST(KelmModuleTest, BytesAfterABadFrameAreDroppedUpToTheSilence) {
  KelmModule m(ExampleSetup());
  Bytes heard{0x01, 0x03, 0x00, 0x00, 0x00, 0x05, 0x85, 0xC8};  // bad checksum
  const Bytes& good = kReadInputsRequest;
  heard.insert(heard.end(), good.begin(), good.end());
  // After a wrong checksum the start of the next frame is uncertain, so the good request behind it
  // gets no answer. Nothing comes out until Silence, which gives all the bytes as one exchange.
  EXPECT_TRUE(m.Receive(heard, Line8N2(19200)).empty());
  const auto dropped = m.Silence();
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0].heard, heard);
  EXPECT_TRUE(dropped[0].reply.empty());
}

TEST(KelmModuleTest, HearsOnlyAtItsRateAnd8N2) {
  // Each entry differs from 19200 8N2 in just one setting, so a setting the module failed to
  // compare would show up by itself.
  const serial::LineSettings wrong[] = {
      Line8N2(9600),
      Line8N2(38400),
      {19200, serial::Parity::None, 8, 1},
      {19200, serial::Parity::Even, 8, 2},
      {19200, serial::Parity::None, 7, 2},
  };
  const Bytes& read = kReadInputsRequest;
  for (const auto& line : wrong) {
    KelmModule m(ExampleSetup());
    // At wrong settings the bytes come back at once as an unanswered exchange, with no Silence
    // needed. Nothing may be left over from them, or it would spoil the good request sent next,
    // whose reply is 3 + 4 * 2 + 2 = 13 bytes.
    const auto out = m.Receive(read, line);
    ASSERT_EQ(out.size(), 1u) << line.baud << " stop bits " << line.stopBits;
    EXPECT_TRUE(out[0].reply.empty());
    EXPECT_FALSE(m.Hearing());
    EXPECT_EQ(ReplyTo(m, read).size(), 13u);
  }
}

TEST(KelmModuleTest, SetAddressEchoesAndTheModuleAnswersTheNewAddress) {
  KelmModule m(ExampleSetup());
  // Setting frames go to 0xFF whatever the module's own address is: function 0x1F, the new
  // address, then the checksum.
  const Bytes setAddress{0xFF, 0x1F, 0x07, 0x08, 0x02};
  EXPECT_EQ(ReplyTo(m, setAddress), setAddress);
  EXPECT_EQ(m.Address(), 7);
  EXPECT_TRUE(ReplyTo(m, {0x01, 0x03, 0x00, 0x00, 0x00, 0x05, 0x85, 0xC9}).empty());
  const Bytes reply = ReplyTo(m, {0x07, 0x03, 0x00, 0x00, 0x00, 0x05, 0x85, 0xAF});
  ASSERT_EQ(reply.size(), 15u);
  EXPECT_EQ(reply[0], 0x07);
  // The query has its checksum in the third and fourth bytes, with a zero byte after it. The reply
  // has the address third, here the new 7, and its checksum last.
  EXPECT_EQ(ReplyTo(m, {0xFF, 0x22, 0xC0, 0x59, 0x00}), (Bytes{0xFF, 0x22, 0x07, 0x18, 0x92}));
}

// Address 0 is the broadcast: a module given it by a set-address frame must
// still answer nothing sent there.
TEST(KelmModuleTest, AModuleAtAddressZeroAnswersNoOne) {
  KelmModule m(ExampleSetup());
  ASSERT_EQ(ReplyTo(m, ClosedFrame({0xFF, 0x1F, 0x00})).size(), 5u);
  // This has to hold before the silence below can prove anything, as a module still at address 1
  // would not answer address 0 either.
  ASSERT_EQ(m.Address(), 0);
  EXPECT_TRUE(ReplyTo(m, ClosedFrame({0x00, 0x03, 0x00, 0x00, 0x00, 0x01})).empty());
  EXPECT_TRUE(ReplyTo(m, ClosedFrame({0x00, 0x04, 0x00, 0x00, 0x00, 0x04})).empty());
}

TEST(KelmModuleTest, QueryAnswersFiveBytesWithTheAddress) {
  KelmModule m(ExampleSetup());
  EXPECT_EQ(ReplyTo(m, {0xFF, 0x22, 0xC0, 0x59, 0x00}), (Bytes{0xFF, 0x22, 0x01, 0x98, 0x90}));
  EXPECT_TRUE(ReplyTo(m, {0xFF, 0x22, 0xC0, 0x58, 0x00}).empty()) << "bad checksum";
}

TEST(KelmModuleTest, SetBaudEchoesAtTheOldRateThenListensAtTheNew) {
  KelmModule m(ExampleSetup());
  const Bytes setBaud{0xFF, 0x21, 0x05, 0x99, 0xA3};
  const auto out = Hear(m, setBaud);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].reply, setBaud);
  // The module has already moved to 9600 when Hear returns, so whoever sends the echo must take
  // its rate from the exchange and not from Baud().
  EXPECT_EQ(out[0].rate, 19200u);
  EXPECT_EQ(out[0].newBaud, 9600u);
  EXPECT_EQ(m.Baud(), 9600u);
  const Bytes& read = kReadInputsRequest;
  EXPECT_TRUE(ReplyTo(m, read, 19200).empty());
  EXPECT_EQ(ReplyTo(m, read, 9600).size(), 13u);
}

TEST(KelmModuleTest, SetBaudCodesSelectTheSixRatesAndOthersAreIgnored) {
  // The index is the code in the frame, so 1 selects 38400 and 6 selects 4800. Zero marks a code
  // that must get no reply and leave the rate at 19200.
  const uint32_t rates[] = {0, 38400, 28800, 19200, 14400, 9600, 4800, 0, 0};
  for (uint8_t code = 0; code < std::size(rates); ++code) {
    KelmModule m(ExampleSetup());
    const Bytes reply = ReplyTo(m, ClosedFrame({0xFF, 0x21, code}));
    EXPECT_EQ(reply.empty(), rates[code] == 0) << int(code);
    // Code 3 asks for the 19200 the module starts with, so there only the reply tells an accepted
    // code from an ignored one.
    EXPECT_EQ(m.Baud(), rates[code] == 0 ? 19200u : rates[code]) << int(code);
  }
}

// A module that ignores new settings acknowledges them all the same, so only
// reading them back shows the failure.
TEST(KelmModuleTest, IgnoringSetAddressEchoesButKeepsTheAddress) {
  ModuleSetup setup = ExampleSetup();
  setup.ignoreSetAddress = true;
  KelmModule m(setup);
  const Bytes setAddress{0xFF, 0x1F, 0x07, 0x08, 0x02};
  EXPECT_EQ(ReplyTo(m, setAddress), setAddress);
  EXPECT_EQ(m.Address(), 1);
  EXPECT_EQ(ReplyTo(m, {0xFF, 0x22, 0xC0, 0x59, 0x00}), (Bytes{0xFF, 0x22, 0x01, 0x98, 0x90}));
  EXPECT_EQ(ReplyTo(m, {0x01, 0x03, 0x00, 0x00, 0x00, 0x05, 0x85, 0xC9}).size(), 15u);
  EXPECT_TRUE(ReplyTo(m, {0x07, 0x03, 0x00, 0x00, 0x00, 0x05, 0x85, 0xAF}).empty());
}

TEST(KelmModuleTest, IgnoringSetBaudEchoesButKeepsTheRate) {
  ModuleSetup setup = ExampleSetup();
  setup.ignoreSetBaud = true;
  KelmModule m(setup);
  const Bytes setBaud{0xFF, 0x21, 0x05, 0x99, 0xA3};
  const auto out = Hear(m, setBaud);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].reply, setBaud);
  // Zero means that no change of rate goes with this echo; a module that obeys the same frame
  // gives 9600 here.
  EXPECT_EQ(out[0].newBaud, 0u);
  EXPECT_EQ(m.Baud(), 19200u);
  const Bytes& read = kReadInputsRequest;
  EXPECT_EQ(ReplyTo(m, read, 19200).size(), 13u);
  EXPECT_TRUE(ReplyTo(m, read, 9600).empty());
}

TEST(KelmModuleTest, IgnoringOneSettingStillTakesTheOther) {
  ModuleSetup setup = ExampleSetup();
  setup.ignoreSetBaud = true;
  KelmModule m(setup);
  ReplyTo(m, {0xFF, 0x1F, 0x07, 0x08, 0x02});
  EXPECT_EQ(m.Address(), 7);
  // The setup starts again from the example, or ignoreSetBaud would still be set and the second
  // module would keep its rate too.
  setup = ExampleSetup();
  setup.ignoreSetAddress = true;
  KelmModule n(setup);
  ReplyTo(n, {0xFF, 0x21, 0x05, 0x99, 0xA3});
  EXPECT_EQ(n.Baud(), 9600u);
}

}  // namespace
}  // namespace sim
