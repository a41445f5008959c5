// A line that hands back every byte sent (an RS-485 adapter that hears its
// own transmitter): without the echo option such bytes are named an echo of
// the request, never a bad checksum or another module; with it the port
// drops exactly the bytes sent, and the reply after them is checked as on
// any line.
#include "master_fixture.h"
#include "tests/support/example_frames.h"

namespace modbus::testing_support {
namespace {

using test_support::kInputsReply;
using test_support::kInputsValues;
using test_support::kReadInputsRequest;
using test_support::kWriteRegistersReply;
using test_support::WithByte;

const Bytes kInputsException = ClosedFrame({0x01, 0x84, 0x02});

struct EchoCase {
  const char* name;
  bool echoOption;
  Op op;
  // What the line hands back after each request: its first `echoed` bytes
  // (all of them for -1), then `then`.
  int echoed;
  Bytes then;
  Status status;
};

void PrintTo(const EchoCase& c, std::ostream* os) {
  *os << c.name;
}

const EchoCase kCases[] = {
    // Without the option: whatever follows, the echo is what is named.
    {"EchoThenGoodReply", false, Op::ReadInput, -1, kInputsReply, Status::EchoOfRequest},
    {"EchoThenBadChecksum", false, Op::ReadInput, -1, WithByte(kInputsReply, 11, 0x00),
     Status::EchoOfRequest},
    {"EchoThenException", false, Op::ReadInput, -1, kInputsException, Status::EchoOfRequest},
    {"EchoAlone", false, Op::ReadInput, -1, {}, Status::EchoOfRequest},
    {"PartialEcho", false, Op::ReadInput, 5, {}, Status::EchoOfRequest},
    // A write's request is longer than its reply: the wait ends inside the echo.
    {"WriteEcho", false, Op::WriteRegisters, -1, kWriteRegistersReply, Status::EchoOfRequest},
    // A write reply shares address, function, start and count with its
    // request; cut short there it is a short reply, not an echo.
    {"WriteReplyCutShort", false, Op::WriteRegisters, 0,
     Bytes(kWriteRegistersReply.begin(), kWriteRegistersReply.begin() + 6), Status::Timeout},
    // With the option: the echo goes, the reply is judged as it is.
    {"DroppedThenGoodReply", true, Op::ReadInput, -1, kInputsReply, Status::Ok},
    {"DroppedThenBadChecksum", true, Op::ReadInput, -1, WithByte(kInputsReply, 11, 0x00),
     Status::BadChecksum},
    {"DroppedThenException", true, Op::ReadInput, -1, kInputsException, Status::Exception},
    {"DroppedWriteThenReply", true, Op::WriteRegisters, -1, kWriteRegistersReply, Status::Ok},
    {"PartialEchoThenSilence", true, Op::ReadInput, 5, {}, Status::Timeout},
    // A line that does not echo after all: nothing of the reply is lost.
    {"NoEchoCame", true, Op::ReadInput, 0, kInputsReply, Status::Ok},
};

class MasterEcho : public MasterFixture, public testing::TestWithParam<EchoCase> {
 protected:
  void OpenWithEcho() {
    link.CloseModbus();
    serial::PortOptions options = serial::ModuleLine(19200);
    options.echo = true;
    ASSERT_FALSE(link.OpenModbus(options, 0));
  }
};

TEST_P(MasterEcho, IsNamedOrDroppedAndTheReplyJudgedAsItIs) {
  const EchoCase& c = GetParam();
  if (c.echoOption) OpenWithEcho();
  line->peer = [&c](std::span<const uint8_t> frame, serial::FakeLine& l) {
    const size_t n = c.echoed < 0 ? frame.size() : static_cast<size_t>(c.echoed);
    l.Inject(frame.first(n));
    l.Inject(c.then);
  };
  m.HoldingRegs = {1, 2, 3, 4};
  const Result r = Transact(c.op, 1, 0, 4, 0);
  EXPECT_EQ(r.status, c.status) << r.Text() << "; got " << Hex(r.reply);
  EXPECT_EQ(master.CommOk.value_or(false), c.status == Status::Ok);
  if (c.op == Op::ReadInput && c.status == Status::Ok) {
    EXPECT_EQ(r.reply, kInputsReply) << "the reply alone, without the echo";
    EXPECT_EQ((std::array{m.InputRegs[0], m.InputRegs[1], m.InputRegs[2], m.InputRegs[3]}),
              kInputsValues);
  } else if (c.op == Op::ReadInput) {
    EXPECT_EQ(m.InputRegs[0], 0) << "a failed reply changes no value";
  }
  if (!c.echoOption) {
    EXPECT_EQ(r.echo.due, 0u);
    return;
  }
  EXPECT_EQ(r.echo.due, r.request.size());
  EXPECT_EQ(r.echo.complete(), c.echoed < 0);
  EXPECT_EQ(r.echo.differed, c.echoed == 0);
  if (c.echoed > 0) {
    EXPECT_EQ(r.echo.dropped, static_cast<size_t>(c.echoed));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MasterEcho, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The echo option drops the bytes sent at every exchange, not once: the
// second poll's echo is not left to spoil its reply.
TEST_F(MasterTest, TheEchoOptionDropsTheEchoOfEveryRequest) {
  link.CloseModbus();
  serial::PortOptions options = serial::ModuleLine(19200);
  options.echo = true;
  ASSERT_FALSE(link.OpenModbus(options, 0));
  line->peer = [](std::span<const uint8_t> frame, serial::FakeLine& l) {
    l.Inject(frame);
    l.Inject(kInputsReply);
  };
  for (int k = 0; k < 3; ++k) {
    const Result r = Transact(Op::ReadInput, 1, 0, 4, 0);
    ASSERT_EQ(r.status, Status::Ok) << "poll " << k << ": " << r.Text();
    EXPECT_EQ(r.request, kReadInputsRequest);
    EXPECT_EQ(r.strayDropped, 0u) << "poll " << k;
  }
}

}  // namespace
}  // namespace modbus::testing_support
