// The serial port control and the link over the in-memory line.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "serial/link.h"
#include "serial/port_control.h"
#include "tests/support/fake_backend.h"

namespace serial {
namespace {

// Stands in for the machine's mapping from COM number to device. Numbers start at 1 while
// positions start at 0, so position 3 opens COM4 on /dev/fake4.
std::string FakeDevice(int n) {
  return "/dev/fake" + std::to_string(n);
}

Error Failure(ErrorKind kind, const std::string& os) {
  Error e;
  e.kind = kind;
  e.osMessage = os;
  return e;
}

// The test and the backend inside link share one FakeLine: tests inject bytes, failures and time
// through line and read back what the port did to it. line is declared before link because link's
// initializer uses it, and port is just a reference into link.
struct LinkFixture : ::testing::Test {
  std::shared_ptr<FakeLine> line = std::make_shared<FakeLine>();
  Link link{std::make_unique<FakeBackend>(line), FakeDevice};
  SerialPortControl& port = link.RS232;

  // TimingFactor() reads the table this fills, so it has to run before a factor is asked for.
  void SetUp() override { link.FillDelayFactor(); }
  // position is an index from 0. An ASSERT that fails here leaves OpenAt and marks the test
  // failed, but the calling test runs on.
  void OpenAt(uint32_t baud, int position) {
    ASSERT_FALSE(link.OpenModbus(ModuleLine(baud), position)) << port.LastError().Text();
  }
};

struct SettingsCase {
  const char* text;
  bool accepted;
  LineSettings expected;
};

class ParseSettingsTest : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(ParseSettingsTest, AcceptsOnlyWellFormedTexts) {
  const SettingsCase& c = GetParam();
  LineSettings got;
  const Error e = ParseSettings(c.text, got);
  EXPECT_EQ(e.ok(), c.accepted) << e.Text();
  if (c.accepted) {
    EXPECT_EQ(got, c.expected);
  } else {
    EXPECT_EQ(e.kind, ErrorKind::SettingsRefused);
  }
}

// The refused rows mostly break one thing at a time: a rate that is no number, missing, 0, split
// by a space or too big for 32 bits, an unknown parity, 9 data bits, 3 stop bits, and too few or
// too many fields. A small parity letter is accepted.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseSettingsTest,
    ::testing::Values(SettingsCase{"19200,N,8,2", true, {19200, Parity::None, 8, 2}},
                      SettingsCase{"14400,N,8,2", true, {14400, Parity::None, 8, 2}},
                      SettingsCase{"57600,N,8,2", true, {57600, Parity::None, 8, 2}},
                      SettingsCase{"9600,e,7,1", true, {9600, Parity::Even, 7, 1}},
                      SettingsCase{"abc,N,8,2", false, {}}, SettingsCase{",N,8,2", false, {}},
                      SettingsCase{"0,N,8,2", false, {}}, SettingsCase{"19200,X,8,2", false, {}},
                      SettingsCase{"19200,N,9,2", false, {}},
                      SettingsCase{"19200,N,8,3", false, {}}, SettingsCase{"19200,N,8", false, {}},
                      SettingsCase{"19200,N,8,2,1", false, {}}, SettingsCase{"", false, {}},
                      SettingsCase{"19 200,N,8,2", false, {}},
                      SettingsCase{"99999999999,N,8,2", false, {}}));

TEST_F(LinkFixture, OpenAppliesSettingsThenModemLinesWithAnEmptyBuffer) {
  OpenAt(19200, 0);
  EXPECT_TRUE(port.PortOpen());
  EXPECT_EQ(port.Settings(), "19200,N,8,2");
  EXPECT_EQ(port.CommPort(), 1);
  EXPECT_EQ(port.InputMode(), 1);
  EXPECT_EQ(link.PortIndex, 0);
  EXPECT_EQ(link.TimingFactor(), 1);
  // The order counts: the line is configured before DTR and RTS are raised, and the discard comes
  // last, so bytes that came in during the open are not taken for a reply.
  const std::vector<std::string> expected = {"open /dev/fake1", "configure 19200,N,8,2", "dtr 1",
                                             "rts 1", "discard"};
  EXPECT_EQ(line->events, expected);
  EXPECT_EQ(port.InBufferCount(), 0);
}

struct TimingCase {
  uint32_t baud;
  int position;
  int comPort;
  int factor;
};

class LinkTimingTest : public LinkFixture, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(LinkTimingTest, FactorFollowsThePortNotTheRate) {
  const TimingCase& c = GetParam();
  OpenAt(c.baud, c.position);
  EXPECT_EQ(port.CommPort(), c.comPort);
  EXPECT_EQ(port.Settings(), std::to_string(c.baud) + ",N,8,2");
  EXPECT_EQ(link.TimingFactor(), c.factor);
}

INSTANTIATE_TEST_SUITE_P(Ports, LinkTimingTest,
                         ::testing::Values(TimingCase{4800, 5, 6, 12}, TimingCase{4800, 0, 1, 1},
                                           TimingCase{38400, 5, 6, 12}, TimingCase{57600, 2, 3, 3},
                                           TimingCase{9600, 4, 5, 6}));

TEST_F(LinkFixture, DelayFactorTableHasSevenFactorsAndZeros) {
  const std::array<int32_t, kDelayFactorSize> expected = {1, 2, 3, 4, 6, 12, 16, 0, 0, 0, 0};
  EXPECT_EQ(link.DelayFactor, expected);
  EXPECT_FALSE(link.PortIndex.has_value());
  EXPECT_EQ(link.TimingFactor(), 1);  // an empty PortIndex reads as 0
  // One past the last of the eleven entries: the result is an empty optional, not a read beyond
  // the table.
  link.PortIndex = 11;
  EXPECT_FALSE(link.TimingFactor().has_value());
}

TEST_F(LinkFixture, CloseDropsDtrBeforeRtsBeforeClosing) {
  OpenAt(19200, 1);
  line->events.clear();
  link.CloseModbus();
  EXPECT_EQ(line->events, (std::vector<std::string>{"dtr 0", "rts 0", "close"}));
  EXPECT_FALSE(port.PortOpen());
  EXPECT_EQ(link.PortIndex, 1);  // kept by the close
  line->events.clear();
  link.CloseModbus();
  EXPECT_TRUE(line->events.empty());
}

TEST_F(LinkFixture, ReopenOnAnotherPortReplacesPortIndex) {
  OpenAt(19200, 1);
  link.CloseModbus();
  OpenAt(19200, 3);
  EXPECT_EQ(link.PortIndex, 3);
  EXPECT_EQ(line->device, "/dev/fake4");
}

// The third argument replaces the mapping for one open. The position still picks the factor, here
// 1 for position 0, and the next open without a typed device goes back to the mapping, so position
// 2 gives /dev/fake3.
TEST_F(LinkFixture, ATypedDeviceIsOpenedWithThePositionsFactorAndOnlyForThatOpen) {
  ASSERT_FALSE(link.OpenModbus(serial::ModuleLine(19200), 0, "tcp://127.0.0.1:4001"))
      << port.LastError().Text();
  EXPECT_EQ(line->device, "tcp://127.0.0.1:4001");
  EXPECT_EQ(port.DevicePath(), "tcp://127.0.0.1:4001");
  EXPECT_EQ(link.TimingFactor(), 1);
  link.CloseModbus();
  OpenAt(19200, 2);
  EXPECT_EQ(line->device, "/dev/fake3");
}

TEST_F(LinkFixture, ATypedDeviceThatFailsIsNamedAsTypedNotAsCom1) {
  line->openError = Failure(ErrorKind::NotFound, "No such file or directory");
  const Error e = link.OpenModbus(serial::ModuleLine(19200), 0, "/dev/ttyUSB7");
  EXPECT_EQ(e.port, 0);
  EXPECT_EQ(e.device, "/dev/ttyUSB7");
  EXPECT_EQ(e.Text().rfind("/dev/ttyUSB7: no such device", 0), 0u) << e.Text();
}

// Mapping COMn may mean reading the machine's ports, so an open maps it
// once: the messages of that open and of the port while it is open name the
// device it tried, also when the mapping has moved on meanwhile.
TEST(PortMapping, AnOpenMapsItsPortOnceAndKeepsThatDeviceUntilClosed) {
  auto line = std::make_shared<FakeLine>();
  int lookups = 0;
  // The suffix counts the lookups, so a device name tells which one produced it: /dev/fake2.1 is
  // from the failed open, /dev/fake2.2 from the one that worked.
  Link link{std::make_unique<FakeBackend>(line),
            [&lookups](int n) { return FakeDevice(n) + "." + std::to_string(++lookups); }};
  link.FillDelayFactor();
  line->openError = Failure(ErrorKind::NotFound, "No such file or directory");
  const Error failed = link.OpenModbus(ModuleLine(19200), 1);
  EXPECT_EQ(failed.device, "/dev/fake2.1");
  EXPECT_EQ(link.RS232.DevicePath(), "/dev/fake2.1") << "the device the failed open tried";
  line->openError = {};
  ASSERT_FALSE(link.OpenModbus(ModuleLine(19200), 1));
  EXPECT_EQ(line->device, "/dev/fake2.2");
  line->readError = Failure(ErrorKind::Io, "Input/output error");
  link.RS232.InBufferCount();
  EXPECT_EQ(link.RS232.LastError().device, "/dev/fake2.2");
  line->readError = {};
  EXPECT_EQ(link.RS232.DevicePath(), "/dev/fake2.2");
  EXPECT_EQ(lookups, 2) << "one mapping per open";
  link.CloseModbus();
  EXPECT_EQ(link.RS232.DevicePath(), "/dev/fake2.3") << "closed, the port maps afresh";
}

TEST_F(LinkFixture, LineFixedComesFromTheBackend) {
  EXPECT_FALSE(port.LineFixed());
  line->lineFixed = true;
  EXPECT_TRUE(port.LineFixed());
}

// PortIndex changes when an open succeeds: the failed try at position 4 is reported as COM5, while
// the index stays at 2 from the earlier open.
TEST_F(LinkFixture, FailedOpenLeavesLinkClosedAndPortIndexAsItWas) {
  OpenAt(19200, 2);
  link.CloseModbus();
  line->openError = Failure(ErrorKind::NotFound, "No such file or directory");
  const Error e = link.OpenModbus(serial::ModuleLine(19200), 4);
  EXPECT_EQ(e.kind, ErrorKind::NotFound);
  EXPECT_EQ(e.port, 5);
  EXPECT_EQ(e.device, "/dev/fake5");
  EXPECT_FALSE(port.PortOpen());
  EXPECT_EQ(link.PortIndex, 2);
}

// Both refusals come before the backend is asked to open anything, which the loop over the events
// checks; a rate of 0 or a position of -1 must not reach a device.
TEST_F(LinkFixture, OpenStopsAtARefusedRateOrAMissingPort) {
  EXPECT_EQ(link.OpenModbus(ModuleLine(0), 0).kind, ErrorKind::SettingsRefused);
  EXPECT_EQ(link.OpenModbus(serial::ModuleLine(19200), -1).kind, ErrorKind::NoSuchPort);
  EXPECT_FALSE(port.PortOpen());
  EXPECT_FALSE(link.PortIndex.has_value());
  for (const std::string& ev : line->events) EXPECT_NE(ev.rfind("open", 0), 0u) << ev;
}

TEST_F(LinkFixture, SettingsChangeWhileOpenAndRefusalKeepsTheOldRate) {
  OpenAt(19200, 0);
  ASSERT_FALSE(port.SetSettings("9600,N,8,2"));
  EXPECT_EQ(FormatSettings(line->configured.back()), "9600,N,8,2");
  // This text has letters O in place of zeros and is refused as malformed, while the next refusal
  // comes from the backend. Settings() has to keep 9600 in both cases, so that it does not name a
  // rate the line was refused.
  EXPECT_TRUE(port.SetSettings("96OO,N,8,2"));
  EXPECT_EQ(port.Settings(), "9600,N,8,2");
  line->configureError = Failure(ErrorKind::SettingsRefused, "rate not supported");
  EXPECT_EQ(port.SetSettings("12345,N,8,2").kind, ErrorKind::SettingsRefused);
  EXPECT_EQ(port.Settings(), "9600,N,8,2");
}

TEST_F(LinkFixture, InputTakesTheOldestBytesUnchanged) {
  OpenAt(19200, 0);
  // NUL, 0x1A, CR and LF are values that a text mode could stop at or convert; they must come
  // through as they are.
  line->Inject({0x00, 0x1A, 0xFF, 0x0D, 0x0A});
  EXPECT_EQ(port.InBufferCount(), 5);
  port.SetInputLen(2);
  EXPECT_EQ(port.Input(), (std::vector<uint8_t>{0x00, 0x1A}));
  EXPECT_EQ(port.InBufferCount(), 3);
  port.SetInputLen(0);  // all of it
  EXPECT_EQ(port.Input(), (std::vector<uint8_t>{0xFF, 0x0D, 0x0A}));
  EXPECT_TRUE(port.Input().empty());  // nothing waiting is no error
}

TEST_F(LinkFixture, SendingPassesEveryByteValue) {
  OpenAt(19200, 0);
  std::vector<uint8_t> all(256);
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  ASSERT_FALSE(port.Output(all));
  EXPECT_EQ(line->LastWrite(), all);
}

TEST_F(LinkFixture, RestartAndClearStartWithAnEmptyBuffer) {
  OpenAt(19200, 0);
  line->Inject({1, 2, 3});
  EXPECT_EQ(port.InBufferCount(), 3);
  port.SetPortOpen(false);
  port.SetPortOpen(true);
  EXPECT_EQ(port.InBufferCount(), 0);
  line->Inject({4, 5});
  EXPECT_EQ(port.InBufferCount(), 2);
  // Byte 6 is still with the line when the clear runs, while 4 and 5 are already in the port's
  // buffer, so the clear has to empty both places.
  line->Inject({6});
  EXPECT_FALSE(port.ClearInBuffer());
  EXPECT_EQ(port.InBufferCount(), 0);
}

// The port remembers a loss until it is closed and opened, even if the line works again.
// PortOpen() stays true meanwhile, so a caller has to look at the returned error or LastError()
// and then close the port itself.
TEST_F(LinkFixture, LostDeviceStaysLostUntilReopened) {
  OpenAt(19200, 0);
  line->Inject({7});
  line->lost = true;
  EXPECT_EQ(port.InBufferCount(), 0);
  EXPECT_EQ(port.LastError().kind, ErrorKind::DeviceLost);
  line->lost = false;  // the adapter is back, but the old handle is not to be trusted
  EXPECT_EQ(port.Output(std::vector<uint8_t>{1}).kind, ErrorKind::DeviceLost);
  port.InBufferCount();
  EXPECT_EQ(port.LastError().kind, ErrorKind::DeviceLost);
  EXPECT_TRUE(port.PortOpen());
  port.SetPortOpen(false);
  ASSERT_FALSE(port.SetPortOpen(true));
  EXPECT_FALSE(port.Output(std::vector<uint8_t>{1}));
  EXPECT_EQ(port.InBufferCount(), 0);
  EXPECT_TRUE(port.LastError().ok());
}

// 3.5 characters of start, data, parity and stop bits; 1.75 ms above 19200.
TEST(InterFrameSilence, IsThreeAndAHalfCharactersUpTo19200) {
  using std::chrono::nanoseconds;
  // 8N2 is 1 + 8 + 2 = 11 bits, and 3.5 characters are 38.5 bits: at 4800 baud that is 8.020833
  // ms, with the fraction of a nanosecond cut off. 19200,E,8,1 also has 11 bits, so it gives the
  // same silence as 19200,N,8,2. 19201 is the first whole rate with the fixed value.
  const struct {
    const char* settings;
    nanoseconds silence;
  } cases[] = {{"4800,N,8,2", nanoseconds{8'020'833}},  {"9600,N,8,2", nanoseconds{4'010'416}},
               {"19200,N,8,2", nanoseconds{2'005'208}}, {"19200,E,8,1", nanoseconds{2'005'208}},
               {"9600,N,8,1", nanoseconds{3'645'833}},  {"9600,N,7,1", nanoseconds{3'281'250}},
               {"19201,N,8,2", nanoseconds{1'750'000}}, {"38400,N,8,2", nanoseconds{1'750'000}}};
  for (const auto& c : cases) {
    LineSettings line;
    ASSERT_FALSE(ParseSettings(c.settings, line)) << c.settings;
    EXPECT_EQ(InterFrameSilence(line), c.silence) << c.settings;
  }
}

// A frame leaves only after the line's silence since the last bytes heard:
// 3.5 characters of 11 bits at 8N2, a fixed 1.75 ms above 19200 baud.
TEST_F(LinkFixture, OutputKeepsTheInterFrameSilenceAfterBytesHeard) {
  using std::chrono::microseconds;
  // Whole microseconds, cut down from the exact silence, 8020 for 8020.833, so the test allows
  // less than 1 microsecond more. At 28800 baud 3.5 characters would take about 1337 microseconds,
  // and the longer fixed 1750 applies.
  const struct {
    uint32_t baud;
    microseconds silence;
  } cases[] = {{4800, microseconds{8020}},
               {9600, microseconds{4010}},
               {19200, microseconds{2005}},
               {28800, microseconds{1750}},
               {38400, microseconds{1750}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.baud);
    link.CloseModbus();
    OpenAt(c.baud, 0);
    line->Inject({0x01, 0x02});
    // With this read the port has heard the bytes; the silence is measured from here on the fake
    // clock.
    ASSERT_EQ(port.InBufferCount(), 2);
    const auto heard = line->clock.Now();
    ASSERT_FALSE(port.Output(std::vector<uint8_t>{0x01}));
    EXPECT_GE(line->clock.Now() - heard, c.silence);
    EXPECT_LT(line->clock.Now() - heard, c.silence + microseconds{1});
  }
}

// A line quiet for longer than the silence costs nothing before a send: no
// read, no wait.
TEST_F(LinkFixture, AQuietLineIsNotReadOrWaitedOnBeforeASend) {
  OpenAt(19200, 0);
  line->Inject({0x01});
  ASSERT_EQ(port.InBufferCount(), 1);
  // 3 ms is more than the 2.005 ms of silence at 19200,N,8,2, so no waiting is left to do.
  line->clock.Advance(std::chrono::milliseconds(3));
  const int reads = line->totalReads;
  const int waits = line->waits;
  ASSERT_FALSE(port.Output(std::vector<uint8_t>{0x02}));
  EXPECT_EQ(line->totalReads, reads);
  EXPECT_EQ(line->waits, waits);
  EXPECT_EQ(line->clock.sleeps, 0);
}

// Before a request the port looks at the OS once and flushes once; what it
// finds there and in its own buffer is counted. Bytes the look finds may be
// a frame on its way, so the silence after them comes before the flush.
TEST_F(LinkFixture, ClearingALineLooksOnceAndFlushesOnce) {
  OpenAt(19200, 0);
  line->Inject({0x01, 0x02});
  ASSERT_EQ(port.InBufferCount(), 2);
  line->clock.Advance(std::chrono::milliseconds(3));
  line->events.clear();
  // The order of the rounds matters: the first drops the two bytes in the port's own buffer and
  // needs no wait, as 3 ms have passed. The second finds that buffer empty and one fresh byte with
  // the OS, so the full 2.005208 ms must pass before the flush.
  for (const bool osHoldsOne : {false, true}) {
    SCOPED_TRACE(osHoldsOne ? "a byte waits with the OS" : "nothing waits");
    if (osHoldsOne) line->Inject({0x03});
    const int reads = line->totalReads;
    const auto before = line->clock.Now();
    size_t dropped = 0;
    ASSERT_FALSE(port.ClearInBuffer(&dropped));
    EXPECT_EQ(dropped, osHoldsOne ? 1u : 2u);
    EXPECT_EQ(line->totalReads, reads + 1);
    EXPECT_EQ(line->clock.Now() - before,
              osHoldsOne ? std::chrono::nanoseconds{2'005'208} : std::chrono::nanoseconds{0});
  }
  EXPECT_EQ(line->events, (std::vector<std::string>{"discard", "discard"}));
  EXPECT_EQ(port.InBufferCount(), 0);
}

// A silent line is one wait for the whole bound: no reads, no sleeps, and it
// ends at the deadline itself.
TEST_F(LinkFixture, ASilentWaitForBytesIsOneWaitToTheDeadline) {
  OpenAt(19200, 0);
  const auto deadline = line->clock.Now() + std::chrono::milliseconds(200);
  const int reads = line->totalReads;
  // With no cancel flag and no byte coming, the deadline is what ends this wait, and it has an
  // outcome of its own.
  EXPECT_EQ(port.AwaitBytes(13, deadline, nullptr, SerialPortControl::Batch::AllButLast),
            SerialPortControl::Await::TimedOut);
  EXPECT_EQ(line->clock.Now(), deadline);
  EXPECT_EQ(line->waits, 1);
  EXPECT_EQ(line->clock.sleeps, 0);
  EXPECT_EQ(line->totalReads, reads);
}

// A reply on the wire, one character time between bytes: after the first
// byte the port sleeps until the bytes are due instead of waking for each,
// and with AllButLast it watches the line for the last one, so that it is
// taken the moment it arrives.
TEST_F(LinkFixture, AReplyOnTheWireIsTakenInByWireTimeWithFewWakeUps) {
  using Batch = SerialPortControl::Batch;
  using Await = SerialPortControl::Await;
  OpenAt(19200, 0);
  LineSettings settings;
  ASSERT_FALSE(ParseSettings(port.Settings(), settings));
  // 11 bits at 19200 baud, about 573 microseconds, so the last of the 13 bytes comes at about 9.9
  // ms, well within the deadline.
  const auto perByte = CharacterTime(settings);
  const std::vector<uint8_t> reply(13, 0x5A);
  const auto start = line->clock.Now();
  const auto firstAt = start + std::chrono::milliseconds(3);
  line->Arrive(reply, firstAt - start, perByte);
  const auto deadline = start + std::chrono::milliseconds(200);

  ASSERT_EQ(port.AwaitBytes(5, deadline, nullptr, Batch::AllDue), Await::Arrived);
  EXPECT_EQ(line->clock.Now(), firstAt + 4 * perByte) << "the fifth byte, and not later";
  // 13 is the total that has to be waiting, not 13 more: the five bytes from the first call are
  // still in the buffer and count.
  ASSERT_EQ(port.AwaitBytes(13, deadline, nullptr, Batch::AllButLast), Await::Arrived);
  EXPECT_EQ(line->clock.Now(), firstAt + 12 * perByte) << "the last byte, the moment it came";
  EXPECT_EQ(port.Waiting(), 13u);
  EXPECT_LE(line->waits + line->clock.sleeps, 4) << "wake-ups for a 13-byte reply";
}

// A cancel ends the wait for bytes as it ends the wait of the backend.
TEST_F(LinkFixture, ACancelEndsTheWaitForBytes) {
  OpenAt(19200, 0);
  CancelFlag cancel;
  // The flag is set from the fake clock 5 ms into the wait, so the wait itself must notice it long
  // before the 200 ms deadline.
  line->clock.After(std::chrono::milliseconds(5), [&] { cancel.Cancel(); });
  const auto start = line->clock.Now();
  EXPECT_EQ(port.AwaitBytes(8, start + std::chrono::milliseconds(200), &cancel,
                            SerialPortControl::Batch::AllButLast),
            SerialPortControl::Await::Cancelled);
  EXPECT_EQ(line->clock.Now() - start, std::chrono::milliseconds(5));
}

TEST_F(LinkFixture, AReadFailureIsReportedUntilTheReadsWorkAgain) {
  OpenAt(19200, 0);
  line->readError = Failure(ErrorKind::Io, "Bad file descriptor");
  // A failed read counts as 0 bytes, so LastError() is what tells it from a silent line. Unlike a
  // lost device, this error clears with the next read that works, without closing the port.
  EXPECT_EQ(port.InBufferCount(), 0);
  EXPECT_EQ(port.LastError().kind, ErrorKind::Io);
  EXPECT_EQ(port.LastError().osMessage, "Bad file descriptor");
  line->readError = {};
  line->Inject({9});
  EXPECT_EQ(port.InBufferCount(), 1);
  EXPECT_TRUE(port.LastError().ok());
}

// The refusal comes back from the setter, and the getters keep reporting false and 0, so a caller
// can see that the option did not take effect.
TEST_F(LinkFixture, OptionsThatWouldAlterTheBytesAreRefused) {
  EXPECT_EQ(port.SetEOFEnable(true).kind, ErrorKind::SettingsRefused);
  EXPECT_FALSE(port.EOFEnable());
  EXPECT_EQ(port.SetHandshaking(2).kind, ErrorKind::SettingsRefused);
  EXPECT_EQ(port.Handshaking(), 0);
  EXPECT_EQ(port.SetInputMode(2).kind, ErrorKind::SettingsRefused);
}

TEST_F(LinkFixture, ClearingReportsItsOwnOutcomeNotAnEarlierFailure) {
  OpenAt(19200, 0);
  // Leaves a failure behind, so a clear that handed on an earlier error would show in the next
  // check.
  EXPECT_TRUE(port.SetSettings("bad"));
  EXPECT_FALSE(port.ClearInBuffer());
  port.SetPortOpen(false);
  EXPECT_EQ(port.ClearInBuffer().kind, ErrorKind::NotOpen);
}

// Nothing may reach the line from a closed port, and asking such a port for its waiting bytes
// gives 0.
TEST_F(LinkFixture, OutputOnAClosedPortFails) {
  EXPECT_EQ(port.Output(std::vector<uint8_t>{1, 2}).kind, ErrorKind::NotOpen);
  EXPECT_TRUE(line->writes.empty());
  EXPECT_EQ(port.InBufferCount(), 0);
}

}  // namespace
}  // namespace serial
