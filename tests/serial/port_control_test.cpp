// The serial port control and the link over the in-memory line.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "serial/link.h"
#include "serial/port_control.h"
#include "tests/support/fake_backend.h"

namespace serial {
namespace {

std::string FakeDevice(int n) {
  return "/dev/fake" + std::to_string(n);
}

Error Failure(ErrorKind kind, const std::string& os) {
  Error e;
  e.kind = kind;
  e.osMessage = os;
  return e;
}

struct LinkFixture : ::testing::Test {
  std::shared_ptr<FakeLine> line = std::make_shared<FakeLine>();
  Link link{std::make_unique<FakeBackend>(line), FakeDevice};
  SerialPortControl& port = link.RS232;

  void SetUp() override { link.FillDelayFactor(); }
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

TEST_F(LinkFixture, LineFixedComesFromTheBackend) {
  EXPECT_FALSE(port.LineFixed());
  line->lineFixed = true;
  EXPECT_TRUE(port.LineFixed());
}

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
  EXPECT_TRUE(port.SetSettings("96OO,N,8,2"));
  EXPECT_EQ(port.Settings(), "9600,N,8,2");
  line->configureError = Failure(ErrorKind::SettingsRefused, "rate not supported");
  EXPECT_EQ(port.SetSettings("12345,N,8,2").kind, ErrorKind::SettingsRefused);
  EXPECT_EQ(port.Settings(), "9600,N,8,2");
}

TEST_F(LinkFixture, InputTakesTheOldestBytesUnchanged) {
  OpenAt(19200, 0);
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
  line->Inject({6});
  EXPECT_FALSE(port.ClearInBuffer());
  EXPECT_EQ(port.InBufferCount(), 0);
}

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
    line->sleepsInRealTime = true;
    line->Inject({0x01, 0x02});
    const auto before = std::chrono::steady_clock::now();
    ASSERT_EQ(port.InBufferCount(), 2);
    ASSERT_FALSE(port.Output(std::vector<uint8_t>{0x01}));
    EXPECT_GE(std::chrono::steady_clock::now() - before, c.silence);
  }
}

// One quiet sleep stands for the polls it covered: a silent wait asks the OS
// about once per kPollsPerSleep polls, and the first poll that asks again
// sees a byte that came in meanwhile.
TEST_F(LinkFixture, AQuietSleepAnswersTheEmptyPollsItStoodFor) {
  OpenAt(19200, 0);
  line->sleepsInRealTime = true;
  // A stall of the machine in the middle: the read after it answers the
  // polls that fell due meanwhile, instead of 500 reads catching up.
  line->onRead = [](FakeLine& l) {
    if (l.reads == 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  ASSERT_FALSE(port.Output(std::vector<uint8_t>{1}));
  constexpr int kPolls = 2000;  // 20 ms of pacing
  for (int i = 0; i < kPolls; ++i) ASSERT_EQ(port.InBufferCount(), 0);
  EXPECT_GT(line->reads, 0);
  EXPECT_LT(line->reads, kPolls / 4);
  line->Inject({0x42});
  const int readsBefore = line->reads;
  int polls = 0;
  while (port.InBufferCount() == 0 && polls < kPolls) ++polls;
  EXPECT_EQ(line->reads, readsBefore + 1);
  EXPECT_EQ(port.InBufferCount(), 1);
}

TEST_F(LinkFixture, AReadFailureIsReportedUntilTheReadsWorkAgain) {
  OpenAt(19200, 0);
  line->readError = Failure(ErrorKind::Io, "Bad file descriptor");
  EXPECT_EQ(port.InBufferCount(), 0);
  EXPECT_EQ(port.LastError().kind, ErrorKind::Io);
  EXPECT_EQ(port.LastError().osMessage, "Bad file descriptor");
  line->readError = {};
  line->Inject({9});
  EXPECT_EQ(port.InBufferCount(), 1);
  EXPECT_TRUE(port.LastError().ok());
}

TEST_F(LinkFixture, OptionsThatWouldAlterTheBytesAreRefused) {
  EXPECT_EQ(port.SetEOFEnable(true).kind, ErrorKind::SettingsRefused);
  EXPECT_FALSE(port.EOFEnable());
  EXPECT_EQ(port.SetHandshaking(2).kind, ErrorKind::SettingsRefused);
  EXPECT_EQ(port.Handshaking(), 0);
  EXPECT_EQ(port.SetInputMode(2).kind, ErrorKind::SettingsRefused);
}

TEST_F(LinkFixture, ClearingReportsItsOwnOutcomeNotAnEarlierFailure) {
  OpenAt(19200, 0);
  EXPECT_TRUE(port.SetSettings("bad"));
  EXPECT_FALSE(port.ClearInBuffer());
  port.SetPortOpen(false);
  EXPECT_EQ(port.ClearInBuffer().kind, ErrorKind::NotOpen);
}

TEST_F(LinkFixture, OutputOnAClosedPortFails) {
  EXPECT_EQ(port.Output(std::vector<uint8_t>{1, 2}).kind, ErrorKind::NotOpen);
  EXPECT_TRUE(line->writes.empty());
  EXPECT_EQ(port.InBufferCount(), 0);
}

// What one empty poll costs on this machine, measured on a line of its own.
std::chrono::nanoseconds EmptyPollCost() {
  auto probeLine = std::make_shared<FakeLine>();
  Link probe{std::make_unique<FakeBackend>(probeLine), FakeDevice};
  probe.FillDelayFactor();
  if (probe.OpenModbus(serial::ModuleLine(19200), 0) || probe.RS232.Output(std::vector<uint8_t>{1}))
    return std::chrono::hours{1};
  constexpr int kPolls = 2000;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kPolls; ++i) probe.RS232.InBufferCount();
  return (std::chrono::steady_clock::now() - start) / kPolls;
}

TEST_F(LinkFixture, EmptyPollsSleepInTheBackendButNotRightAfterSending) {
  OpenAt(19200, 0);
  // Only a poll that comes before its 10 us are up sleeps: where a poll by
  // itself takes about that long (an unoptimised sanitizer build on a busy
  // machine), none ever can.
  const std::chrono::nanoseconds cost = EmptyPollCost();
  if (cost * 2 > SerialPortControl::kEmptyPollPace)
    GTEST_SKIP() << "an empty poll costs " << cost.count()
                 << " ns here, too close to the 10 us pace for one to come early";
  ASSERT_FALSE(port.Output(std::vector<uint8_t>{1}));
  port.InBufferCount();  // the first empty poll of a wait only starts the schedule
  EXPECT_EQ(line->waited.count(), 0);
  // A poll that is ahead of its schedule sleeps; a stalled machine may put the
  // first few behind it, so allow many polls before expecting a sleep.
  for (int i = 0; i < 100000 && line->waited.count() == 0; ++i) port.InBufferCount();
  EXPECT_GT(line->waited.count(), 0);
  const auto waited = line->waited;
  line->Inject({1});
  ASSERT_FALSE(port.Output(std::vector<uint8_t>{2}));
  EXPECT_EQ(port.InBufferCount(), 1);
  EXPECT_EQ(line->waited, waited);
}

}  // namespace
}  // namespace serial
