// The line options at the port control over the in-memory line: applied at
// every open, refused RS-485 as a refused open with nothing sent, and the
// echo taken off the line before the reply.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "serial/link.h"
#include "serial/port_control.h"
#include "tests/support/fake_backend.h"

namespace serial {
namespace {

using Bytes = std::vector<uint8_t>;

// The test and the FakeBackend inside link share line, so a test can script the far end and read
// what was recorded while the port is open. Keep the member order: link's initializer uses line,
// and port refers into link.
struct LineOptionsFixture : ::testing::Test {
  std::shared_ptr<FakeLine> line = std::make_shared<FakeLine>();
  std::string device = "/dev/fake";
  // The path is looked up when it is asked for, so assigning device between two opens changes what
  // the second one opens.
  Link link{std::make_unique<FakeBackend>(line), [this](int) { return device; }};
  SerialPortControl& port = link.RS232;

  void SetUp() override { link.FillDelayFactor(); }
  // Takes a plain function pointer, so the lambda given here cannot capture anything.
  static PortOptions With(void (*set)(PortOptions&)) {
    PortOptions o = ModuleLine(19200);
    set(o);
    return o;
  }
};

TEST_F(LineOptionsFixture, Rs485IsSetAtEveryOpenAndRtsLeftToTheDriver) {
  line->hasRs485 = true;
  const PortOptions o = With([](PortOptions& p) {
    p.rs485.enabled = true;
    p.rs485.delayBeforeSendMs = 2;
  });
  ASSERT_FALSE(link.OpenModbus(o, 0)) << port.LastError().Text();
  // The whole list is compared, so the order counts: RS-485 goes on after the line settings and
  // before DTR. An RTS event anywhere would fail the test.
  EXPECT_EQ(line->events, (std::vector<std::string>{"open /dev/fake", "configure 19200,N,8,2",
                                                    "rs485 on", "dtr 1", "discard"}))
      << "RTS is the transceiver's direction: the driver drives it";
  // Must be an ASSERT, as the next line dereferences the value.
  ASSERT_TRUE(port.Facts().rs485);
  EXPECT_EQ(port.Facts().rs485->delayBeforeSendMs, 2u);
  line->events.clear();
  link.CloseModbus();
  EXPECT_EQ(line->events, (std::vector<std::string>{"dtr 0", "close"}));
  // A reopen (after a loss, after BPS SET) runs the port as it ran.
  ASSERT_FALSE(port.SetPortOpen(true));
  // One entry for each of the two opens. SetPortOpen was given no options, so the second entry
  // shows that those of OpenModbus were kept.
  EXPECT_EQ(line->rs485.size(), 2u);
  EXPECT_EQ(line->rs485.back(), o.rs485);
}

// A board that runs its port in RS-485 mode from boot: not asked for, the
// mode stays, is said, and RTS stays the driver's all the same.
TEST_F(LineOptionsFixture, Rs485SetByTheBoardIsLeftAndSaid) {
  line->boardRs485 = Rs485Settings{true, true, false, 0, 0, false};
  ASSERT_FALSE(link.OpenModbus(ModuleLine(19200), 0));
  EXPECT_EQ(line->events, (std::vector<std::string>{"open /dev/fake", "configure 19200,N,8,2",
                                                    "dtr 1", "discard"}));
  // Facts tell the mode the port runs in, while line->rs485 records what was set on it; here only
  // the first has something to show.
  EXPECT_TRUE(port.Facts().rs485);
  EXPECT_TRUE(line->rs485.empty()) << "nothing set";
}

TEST_F(LineOptionsFixture, Rs485WithoutADriverModeIsARefusedOpenAndNothingIsSent) {
  const PortOptions o = With([](PortOptions& p) { p.rs485.enabled = true; });
  const Error e = link.OpenModbus(o, 0);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.kind, ErrorKind::SettingsRefused);
  EXPECT_FALSE(port.PortOpen());
  // The refusal comes once the device is already open, so the port has to close it again instead
  // of leaving it held.
  EXPECT_EQ(line->events.back(), "close");
  EXPECT_FALSE(port.Output(Bytes{1, 2}).ok());
  EXPECT_TRUE(line->writes.empty());
}

// Low latency is a wish where RS-485 is a condition: a refusal goes into the facts and the open
// still succeeds. The second open shows that the old refusal text does not linger.
TEST_F(LineOptionsFixture, LowLatencyRefusedIsSaidAndThePortOpensAllTheSame) {
  const PortOptions o = With([](PortOptions& p) { p.lowLatency = true; });
  ASSERT_FALSE(link.OpenModbus(o, 0));
  EXPECT_EQ(port.Facts().lowLatency, false);
  EXPECT_EQ(port.Facts().lowLatencyRefused, "only root may (fake)");
  link.CloseModbus();
  line->hasLowLatency = true;
  ASSERT_FALSE(link.OpenModbus(o, 0));
  EXPECT_EQ(port.Facts().lowLatency, true);
  EXPECT_EQ(port.Facts().lowLatencyRefused, "");
}

TEST_F(LineOptionsFixture, ADeviceNamedWithOptionsRunsThemAndAnUnknownOneOpensNothing) {
  line->hasRs485 = true;
  device = "/dev/fake?rs485&echo";
  // The caller passes no options of its own, so RS-485 and the echo can come only from the
  // device's text.
  ASSERT_FALSE(link.OpenModbus(ModuleLine(19200), 0)) << port.LastError().Text();
  EXPECT_EQ(line->device, "/dev/fake");
  EXPECT_TRUE(port.Facts().rs485);
  ASSERT_FALSE(port.Output(Bytes{1, 2, 3}));
  EXPECT_EQ(port.Echo().due, 3u);
  link.CloseModbus();
  line->events.clear();
  // rs485 is a known key, yet one unknown key beside it refuses the whole open. The options are
  // read before the backend is called, hence no events.
  device = "/dev/fake?rs485&bias";
  const Error e = link.OpenModbus(ModuleLine(19200), 0);
  ASSERT_TRUE(e);
  EXPECT_NE(e.Text().find("unknown port option \"bias\""), std::string::npos) << e.Text();
  EXPECT_TRUE(line->events.empty()) << "not even opened";
}

// Opens the port with the echo on. A failed open is a fatal failure in SetUp, so gtest does not
// run the test's body.
struct EchoFixture : LineOptionsFixture {
  void SetUp() override {
    LineOptionsFixture::SetUp();
    ASSERT_FALSE(link.OpenModbus(With([](PortOptions& p) { p.echo = true; }), 0));
  }
  // Request and reply both begin 0x01 0x04 and differ from the third byte on, so two matching
  // bytes do not yet prove an echo.
  const Bytes request{0x01, 0x04, 0x00, 0x00, 0x00, 0x04, 0xF1, 0xC9};
  const Bytes reply{0x01, 0x04, 0x08, 0xAA};
};

TEST_F(EchoFixture, TheBytesSentAreTakenOffAsTheyComeInPiecesAndTheReplyIsLeft) {
  // The 8 echoed bytes and the 4 of the reply come as 3, 3, 3 and 3: the third piece holds the
  // last two of the echo and the first of the reply.
  line->readChunk = 3;  // the echo comes in pieces, and the reply joins its last one
  line->peer = [this](std::span<const uint8_t> frame, FakeLine& l) {
    l.Inject(frame);
    l.Inject(reply);
  };
  ASSERT_FALSE(port.Output(request));
  int16_t waiting = 0;
  // Polls more often than there are pieces, so that all 12 bytes have been taken in before the
  // count is checked.
  for (int k = 0; k < 10; ++k) waiting = port.InBufferCount();
  EXPECT_EQ(waiting, static_cast<int16_t>(reply.size()));
  EXPECT_EQ(port.Input(), reply);
  EXPECT_TRUE(port.Echo().complete());
  EXPECT_FALSE(port.Echo().differed);
}

TEST_F(EchoFixture, AByteThatIsNotTheOneSentEndsTheEchoAndNothingIsLost) {
  const Bytes notEcho{0x01, 0x04, 0x08, 0x00, 0x01};  // a reply where the echo was due
  line->peer = [&notEcho](std::span<const uint8_t>, FakeLine& l) { l.Inject(notEcho); };
  ASSERT_FALSE(port.Output(request));
  EXPECT_EQ(port.InBufferCount(), static_cast<int16_t>(notEcho.size()));
  EXPECT_EQ(port.Input(), notEcho) << "its first two bytes matched the request's, and came back";
  EXPECT_TRUE(port.Echo().differed);
  // The two bytes that matched were given back when the third, 0x08 against 0x00, differed, so
  // they do not count as dropped.
  EXPECT_EQ(port.Echo().dropped, 0u);
}

TEST_F(EchoFixture, AnEchoCutShortIsSaidAsFarAsItCame) {
  line->peer = [](std::span<const uint8_t> frame, FakeLine& l) { l.Inject(frame.first(5)); };
  ASSERT_FALSE(port.Output(request));
  EXPECT_EQ(port.InBufferCount(), 0);
  // All 8 bytes stay due although 5 came, which is how a short echo can be told from a complete
  // one.
  EXPECT_EQ(port.Echo().due, request.size());
  EXPECT_EQ(port.Echo().dropped, 5u);
  EXPECT_FALSE(port.Echo().complete());
  // The next frame waits for its own echo only.
  line->peer = [](std::span<const uint8_t> frame, FakeLine& l) { l.Inject(frame); };
  ASSERT_FALSE(port.Output(Bytes{0x07, 0x08}));
  EXPECT_EQ(port.InBufferCount(), 0);
  EXPECT_TRUE(port.Echo().complete());
  // Each Output starts the count afresh: 2 are due, not 5 with the 3 still missing from the frame
  // before.
  EXPECT_EQ(port.Echo().due, 2u);
}

}  // namespace
}  // namespace serial
