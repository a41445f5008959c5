/*
 * Runs the address, baud, query and scan commands on an in-memory line and checks the frames sent,
 * the bytes taken, the port's settings and the pauses. The fixture shares one fake line between
 * the test and the link, so a test can inject bytes and then read back what the command did. A
 * command sends its frame, pauses, and then reads, switches rate or restarts the port; the hook
 * that runs during the pause is therefore where most tests let the module answer or a cancel
 * arrive. Table-driven tests at the end settle which bytes count as an answer, first on the parser
 * alone and then through whole scans.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/config_commands.h"
#include "tests/support/fake_backend.h"
#include "tests/support/recording_pause.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Turns a frame into the same type as the fake line's recorded writes, so the two can be compared
// directly.
Bytes ToBytes(const config::Frame& f) {
  return Bytes(f.begin(), f.end());
}

// --- frames ---

struct FrameCase {
  const char* what;
  std::function<config::Frame()> build;
  config::Frame expected;
};

// Each frame is FF, a command byte, one value and two checksum bytes. The values 0 and 255 are
// built like the others: the frame builders themselves turn no address away.
TEST(ConfigFrames, MatchTheWireExamples) {
  const FrameCase cases[] = {
      {"set address 1", [] { return config::SetAddressFrame(1); }, {0xFF, 0x1F, 0x01, 0x88, 0x00}},
      {"set address 255",
       [] { return config::SetAddressFrame(255); },
       {0xFF, 0x1F, 0xFF, 0x09, 0x80}},
      {"set address 0", [] { return config::SetAddressFrame(0); }, {0xFF, 0x1F, 0x00, 0x49, 0xC0}},
      {"set baud code 5", [] { return config::SetBaudFrame(5); }, {0xFF, 0x21, 0x05, 0x99, 0xA3}},
      {"set baud code 0", [] { return config::SetBaudFrame(0); }, {0xFF, 0x21, 0x00, 0x59, 0xA0}},
      {"query address", [] { return config::QueryAddressFrame(); }, {0xFF, 0x22, 0xC0, 0x59, 0x00}},
  };
  for (const FrameCase& c : cases) EXPECT_EQ(ToBytes(c.build()), ToBytes(c.expected)) << c.what;
}

// --- commands over the in-memory line ---

using test_support::PauseLog;
using test_support::RecordingPause;

using Lines = std::array<serial::PortOptions, 6>;
// The index in this list is the position a scan reports: 38400 is 0, 19200 is 2 and 4800 is 5.
// Reordering it changes the expected positions, factors and settings in the tests below.
const Lines kBaudList = {serial::ModuleLine(38400), serial::ModuleLine(28800),
                         serial::ModuleLine(19200), serial::ModuleLine(14400),
                         serial::ModuleLine(9600),  serial::ModuleLine(4800)};

// Holds an open link over a fake line, and a pause that notes its factor. Each test gets a fresh
// fixture, so nothing recorded carries over from one test to the next.
class ConfigCommandTest : public ::testing::Test {
 protected:
  // COM3 is list position 2: the link's factor is 3 whatever the rate.
  void Open(uint32_t baud = 19200, int portPosition = 2) {
    link.FillDelayFactor();
    ASSERT_TRUE(link.OpenModbus(serial::ModuleLine(baud), portPosition).ok());
    // Events start from zero after the opening, so a test can expect events[0] to be the command's
    // own. The configured list is not cleared and still begins with the settings applied here.
    line->events.clear();
  }
  // Every setting applied to the line since the list was last cleared, oldest first, so back() is
  // the one now in force.
  std::vector<std::string> Settings() const {
    std::vector<std::string> out;
    for (const serial::LineSettings& s : line->configured) out.push_back(serial::FormatSettings(s));
    return out;
  }
  config::ScanResult Scan() { return config::Scan(link, kBaudList, nullptr, pause); }

  // Shared with the backend inside the link, which is how a test sees the link's writes. It has to
  // be declared before the link, because members are initialised in order of declaration; the same
  // goes for the pause log and the pause.
  std::shared_ptr<serial::FakeLine> line = std::make_shared<serial::FakeLine>();
  // The lookup gives the same device for any position, so a restart shows up as "open /dev/fake"
  // whatever port a test opens.
  serial::Link link{std::make_unique<serial::FakeBackend>(line),
                    [](int) { return std::string("/dev/fake"); }};
  PauseLog pauses;
  RecordingPause pause{pauses};
};

TEST_F(ConfigCommandTest, AddressAndBaudPauseByThePortNotTheRate) {
  for (const uint32_t baud : {38400u, 4800u}) {
    line->configured.clear();
    Open(baud);
    ASSERT_TRUE(config::SetAddress(link, 9, pause).error.ok());
    ASSERT_TRUE(config::SetBaud(link, 5, serial::ModuleLine(9600), pause).error.ok());
    link.CloseModbus();
  }
  // Two commands at each of two rates give four pauses, all with the port's factor 3. Going by the
  // rate would give 1 at 38400 and 12 at 4800, as the scan does.
  EXPECT_EQ(pauses.factors, (std::vector<int32_t>{3, 3, 3, 3}));
}

TEST_F(ConfigCommandTest, SetAddressDropsTheReplyAndReopensWithTheSameSettings) {
  Open();
  // The reply names address 9 although 1 is being set, and it has a byte too many. The step still
  // succeeds, so the reply is taken off the line without being judged.
  pauses.during = [this] { line->Inject({0xFF, 0x1F, 0x09, 0xAA, 0xBB, 0xCC}); };

  ASSERT_TRUE(config::SetAddress(link, 1, pause).error.ok());

  EXPECT_EQ(line->LastWrite(), (Bytes{0xFF, 0x1F, 0x01, 0x88, 0x00}));
  ASSERT_GE(line->events.size(), 2u);
  EXPECT_EQ(line->events[0], "close");
  EXPECT_EQ(line->events[1], "open /dev/fake");
  EXPECT_EQ(Settings().back(), "19200,N,8,2");
  EXPECT_TRUE(link.RS232.PortOpen());
  EXPECT_EQ(link.RS232.InBufferCount(), 0);
}

TEST_F(ConfigCommandTest, SetAddressStopsAtTheFirstError) {
  Open();
  // The device goes away only after the opening, so the command itself is the first to meet the
  // error. It must return before the pause and before the restart.
  line->lost = true;

  EXPECT_EQ(config::SetAddress(link, 1, pause).error.kind, serial::ErrorKind::DeviceLost);
  EXPECT_TRUE(pauses.factors.empty());
  EXPECT_TRUE(line->events.empty()) << "the port must not be restarted";
}

TEST_F(ConfigCommandTest, SetBaudSwitchesRateOnlyAfterThePauseAndReopens) {
  Open();
  std::string rateDuringPause;
  // Takes the rate in force while the command waits. It must still be the old one: the module gets
  // the command at 19200, and the port follows to 9600 only afterwards.
  pauses.during = [&] { rateDuringPause = Settings().back(); };

  ASSERT_TRUE(config::SetBaud(link, 5, serial::ModuleLine(9600), pause).error.ok());

  EXPECT_EQ(line->LastWrite(), (Bytes{0xFF, 0x21, 0x05, 0x99, 0xA3}));
  EXPECT_EQ(rateDuringPause, "19200,N,8,2");
  EXPECT_EQ(Settings().back(), "9600,N,8,2");
  EXPECT_EQ(link.RS232.Settings(), "9600,N,8,2");
  ASSERT_GE(line->events.size(), 3u);
  const std::vector<std::string> head(line->events.begin(), line->events.begin() + 3);
  // The new rate is set on the open port first, and the restart comes after it. The size check
  // above keeps the three-element copy within the list.
  EXPECT_EQ(head, (std::vector<std::string>{"configure 9600,N,8,2", "close", "open /dev/fake"}));
  EXPECT_TRUE(link.RS232.PortOpen());
}

// The new settings are checked before the frame goes out. In the other order the module could move
// to a rate that the port is unable to follow.
TEST_F(ConfigCommandTest, SetBaudWithARefusedTextGoesNoFurther) {
  Open();

  EXPECT_EQ(config::SetBaud(link, 0, serial::ModuleLine(0), pause).error.kind,
            serial::ErrorKind::SettingsRefused);

  EXPECT_TRUE(line->writes.empty()) << "the module must not be told to move";
  EXPECT_TRUE(pauses.factors.empty());
  EXPECT_TRUE(line->events.empty()) << "neither reconfigured nor restarted";
  EXPECT_EQ(link.RS232.Settings(), "19200,N,8,2");
  EXPECT_TRUE(link.RS232.PortOpen());
}

// --- the scan ---

TEST_F(ConfigCommandTest, ScanWithoutAnswerTriesEveryRateWithItsOwnFactor) {
  Open(19200, 5);  // COM6: the port's factor 12 must not be used

  const config::ScanResult r = Scan();

  EXPECT_TRUE(r.error.ok());
  EXPECT_FALSE(r.position.has_value());
  // One factor for each rate, in list order. With the port's own factor all six would be 12.
  EXPECT_EQ(pauses.factors, (std::vector<int32_t>{1, 2, 3, 4, 6, 12}));
  const std::vector<std::string> all = Settings();
  ASSERT_GE(all.size(), 6u);
  // Only the last six count, because the list still begins with the settings from Open().
  const std::vector<std::string> tried(all.end() - 6, all.end());
  EXPECT_EQ(tried, (std::vector<std::string>{"38400,N,8,2", "28800,N,8,2", "19200,N,8,2",
                                             "14400,N,8,2", "9600,N,8,2", "4800,N,8,2"}));
  ASSERT_EQ(line->writes.size(), 6u);
  for (const Bytes& w : line->writes) EXPECT_EQ(w, (Bytes{0xFF, 0x22, 0xC0, 0x59, 0x00}));
  EXPECT_TRUE(link.RS232.PortOpen());
  EXPECT_EQ(link.RS232.Settings(), "4800,N,8,2");
  // Unlike an address or baud step, a scan changes the rate without closing the port. When nobody
  // answers, the port is left at the last rate tried.
  EXPECT_EQ(std::count(line->events.begin(), line->events.end(), "close"), 0);
}

TEST_F(ConfigCommandTest, ScanStopsAtTheFirstRateThatAnswers) {
  Open();
  // A module at 19200 hears only frames sent at its own rate.
  line->peer = [](std::span<const uint8_t>, serial::FakeLine& l) {
    if (l.configured.back().baud == 19200) l.Inject(modbus::ClosedFrame({0xFF, 0x22, 0x07}));
  };

  const config::ScanResult r = Scan();

  EXPECT_TRUE(r.error.ok());
  EXPECT_EQ(r.position, 2);
  EXPECT_EQ(r.address, 0x07);
  // Three pauses for positions 0, 1 and 2; the three slower rates are never tried once the answer
  // is in.
  EXPECT_EQ(pauses.factors, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(Settings().back(), "19200,N,8,2");
  EXPECT_EQ(link.RS232.InBufferCount(), 0) << "the answer is taken off the line";
}

// A rate the port cannot run is left out with nothing sent there; the
// module is still found at a rate after it.
TEST_F(ConfigCommandTest, ScanLeavesOutARateThePortRefusesAndGoesOn) {
  Open();
  line->refusedRates = {28800};
  line->peer = [](std::span<const uint8_t>, serial::FakeLine& l) {
    if (l.configured.back().baud == 19200) l.Inject(modbus::ClosedFrame({0xFF, 0x22, 0x07}));
  };
  const config::ScanResult r = Scan();

  EXPECT_TRUE(r.error.ok()) << r.error.Text();
  ASSERT_EQ(r.position, std::optional<int>(2));
  EXPECT_EQ(r.address, 7);
  ASSERT_EQ(r.skipped.size(), 1u);
  EXPECT_EQ(r.skipped[0].position, 1);
  EXPECT_EQ(r.skipped[0].why.kind, serial::ErrorKind::SettingsRefused);
  EXPECT_EQ(pauses.factors, (std::vector<int32_t>{1, 3})) << "no pause at 28800";
  EXPECT_EQ(line->writes.size(), 2u) << "nothing sent at 28800";
  // The refused rate keeps an empty entry, so an index into the traffic is still a position in the
  // list: three entries for two frames sent.
  ASSERT_EQ(r.traffic.size(), 3u);
  EXPECT_TRUE(r.traffic[1].sent.empty());
  EXPECT_EQ(link.RS232.Settings(), "19200,N,8,2");
}

// A port that runs none of the rates has not scanned: a refusal, not "no
// module".
TEST_F(ConfigCommandTest, ScanOnAPortThatRunsNoneOfTheRatesIsRefused) {
  Open();
  line->refusedRates = {38400, 28800, 19200, 14400, 9600, 4800};
  const config::ScanResult r = Scan();

  EXPECT_EQ(r.error.kind, serial::ErrorKind::SettingsRefused);
  EXPECT_FALSE(r.position.has_value());
  // Every position is listed as left out, and the scan as a whole reports the refusal. A silent
  // scan, by contrast, ends without an error and without a position.
  EXPECT_EQ(r.skipped.size(), 6u);
  EXPECT_TRUE(pauses.factors.empty());
  EXPECT_TRUE(line->writes.empty());
}

// --- the session's forms: fixed rate texts, progress, and the traffic ---

TEST_F(ConfigCommandTest, ScanTellsEachPositionAndKeepsWhatEachOneSentAndTook) {
  Open();
  line->peer = [](std::span<const uint8_t>, serial::FakeLine& l) {
    const uint32_t baud = l.configured.back().baud;
    // The two bytes are kept in this rate's traffic but do not stop the scan, which goes on to
    // 19200.
    if (baud == 28800) l.Inject({0x01, 0x02});  // noise, not an answer
    if (baud == 19200) l.Inject(modbus::ClosedFrame({0xFF, 0x22, 0x07}));
  };
  const Lines texts = kBaudList;
  std::vector<int> tried;

  const config::ScanResult r = config::Scan(
      link, texts, [&](int p) { tried.push_back(p); }, pause);

  EXPECT_TRUE(r.error.ok());
  EXPECT_EQ(r.position, 2);
  EXPECT_EQ(r.address, 0x07);
  EXPECT_EQ(r.reached, 2);
  EXPECT_EQ(tried, (std::vector<int>{0, 1, 2}));
  ASSERT_EQ(r.traffic.size(), 3u);
  for (size_t p = 0; p < 3; ++p) {
    // Frame p belongs to position p only because the port refuses no rate here; a rate left out
    // would shift the writes against the traffic.
    EXPECT_EQ(r.traffic[p].sent, line->writes[p]) << p;
    EXPECT_TRUE(r.traffic[p].read) << p;
    EXPECT_LE(r.traffic[p].sentAt, r.traffic[p].takenAt) << p;
  }
  EXPECT_TRUE(r.traffic[0].taken.empty());
  EXPECT_EQ(r.traffic[1].taken, (Bytes{0x01, 0x02}));
  EXPECT_EQ(r.traffic[2].taken, modbus::ClosedFrame({0xFF, 0x22, 0x07}));
}

TEST_F(ConfigCommandTest, AddressStepKeepsItsReplyAndBaudStepReadsNothing) {
  Open();
  // The hook runs in both pauses, so the same five bytes are also waiting during the baud step.
  // That its traffic stays empty shows that the step does not read, not that nothing came.
  pauses.during = [this] { line->Inject({0xFF, 0x1F, 0x09, 0xAA, 0xBB}); };

  const config::StepResult address = config::SetAddress(link, 9, pause);
  const config::StepResult baud = config::SetBaud(link, 5, serial::ModuleLine(9600), pause);

  ASSERT_TRUE(address.error.ok()) << address.error.Text();
  EXPECT_EQ(address.traffic.sent, ToBytes(config::SetAddressFrame(9)));
  EXPECT_TRUE(address.traffic.read);
  EXPECT_EQ(address.traffic.taken, (Bytes{0xFF, 0x1F, 0x09, 0xAA, 0xBB}));
  ASSERT_TRUE(baud.error.ok()) << baud.error.Text();
  EXPECT_EQ(baud.traffic.sent, ToBytes(config::SetBaudFrame(5)));
  EXPECT_FALSE(baud.traffic.read);
  EXPECT_TRUE(baud.traffic.taken.empty());
}

// A cancel that ends the pause ends the step there: no read, no new rate, no
// restart of the port, no further rate of the scan.
TEST_F(ConfigCommandTest, ACancelledPauseEndsEachStepWithNothingMoreDone) {
  serial::CancelFlag flag;
  pause.WatchCancel(&flag);
  // The cancel comes when the frame is already out and the command is waiting. The flag stays set
  // until Reset(), so it is cleared between the steps; otherwise the next one would stop before
  // sending.
  pauses.during = [&] { flag.Cancel(); };
  const Lines texts = kBaudList;
  Open();

  const config::StepResult address = config::SetAddress(link, 9, pause);
  flag.Reset();
  const config::StepResult baud = config::SetBaud(link, 5, serial::ModuleLine(9600), pause);
  EXPECT_EQ(link.RS232.Settings(), "19200,N,8,2") << "the port keeps its rate";
  flag.Reset();
  const config::QueryResult query = config::QueryAddress(link, 3, pause);
  // Drops the settings applied by Open(), so that the check below sees the scan's own changes
  // only.
  line->configured.clear();
  flag.Reset();
  const config::ScanResult scan = config::Scan(link, texts, nullptr, pause);

  for (const serial::Error& e : {address.error, baud.error, query.error, scan.error})
    EXPECT_EQ(e.kind, serial::ErrorKind::Cancelled) << e.Text();
  EXPECT_FALSE(address.traffic.read);
  EXPECT_FALSE(query.traffic.read);
  // One frame each for address, baud and query, and one for the scan's first rate.
  EXPECT_EQ(line->writes.size(), 4u) << "each step sent its frame, the scan one";
  EXPECT_EQ(scan.reached, 0);
  ASSERT_EQ(scan.traffic.size(), 1u);
  EXPECT_FALSE(scan.traffic[0].read);
  EXPECT_EQ(Settings(), (std::vector<std::string>{"38400,N,8,2"})) << "the first rate only";
  // The restart of the address and baud steps comes after their pause, so a cancelled pause leaves
  // the port open throughout.
  EXPECT_EQ(std::count(line->events.begin(), line->events.end(), "close"), 0);
  EXPECT_TRUE(link.RS232.PortOpen());
}

// A cancel that comes between two pauses (while the scan moves the port to
// its next rate, say) lets no further frame out and moves the port no more.
TEST_F(ConfigCommandTest, ACancelBeforeAFrameSendsNothing) {
  serial::CancelFlag flag;
  pause.WatchCancel(&flag);
  Open();
  flag.Cancel();
  const config::StepResult address = config::SetAddress(link, 9, pause);
  const config::StepResult baud = config::SetBaud(link, 5, serial::ModuleLine(9600), pause);
  const config::QueryResult query = config::QueryAddress(link, 3, pause);
  for (const serial::Error& e : {address.error, baud.error, query.error})
    EXPECT_EQ(e.kind, serial::ErrorKind::Cancelled) << e.Text();
  EXPECT_TRUE(address.traffic.sent.empty() && baud.traffic.sent.empty());
  EXPECT_TRUE(line->writes.empty());
  EXPECT_EQ(link.RS232.Settings(), "19200,N,8,2");

  flag.Reset();
  line->configured.clear();
  const Lines texts = kBaudList;
  const config::ScanResult scan = config::Scan(
      link, texts,
      [&](int p) {
        // The callback is told of position 1 before the port is moved there. The cancel must be
        // noticed between the two, which leaves one frame sent and one setting applied.
        if (p == 1) flag.Cancel();
      },
      pause);
  EXPECT_EQ(scan.error.kind, serial::ErrorKind::Cancelled) << scan.error.Text();
  EXPECT_EQ(scan.reached, 0) << "the port ran the first rate only";
  EXPECT_EQ(line->writes.size(), 1u) << "the query at the first rate only";
  EXPECT_EQ(Settings(), (std::vector<std::string>{"38400,N,8,2"})) << "no move to the second";
  // The single pause is the scan's at its first rate. The three steps cancelled beforehand did not
  // pause at all.
  EXPECT_EQ(pauses.factors.size(), 1u);
}

// --- what counts as an answer ---

const Bytes kAnswer7 = modbus::ClosedFrame({0xFF, 0x22, 0x07});  // FF 22 07 18 92

// Takes its first argument by value, so a shared constant such as kAnswer7 can be extended without
// being changed.
Bytes With(Bytes b, std::initializer_list<uint8_t> more) {
  b.insert(b.end(), more);
  return b;
}

// Address and stray count are expected to be 0 for every kind but Answer. Stray bytes are those
// after the five of the answer.
struct AnswerCase {
  const char* what;
  Bytes taken;
  config::AnswerKind kind;
  uint8_t address;  // Answer
  size_t stray;     // Answer
};

TEST(ReadQueryAnswer, TakesOnlyFF22WithARightChecksum) {
  using config::AnswerKind;
  const Bytes wrongCrc = {0xFF, 0x22, 0x07, 0x18, 0x93};
  // Only the start of the bytes is judged: an answer after a noise byte is not searched for, and a
  // right checksum further on does not mend a wrong one. Too few bytes are Short only while they
  // still match: FF alone may become an answer, FF 21 cannot.
  const AnswerCase cases[] = {
      {"nothing", {}, AnswerKind::Silence, 0, 0},
      {"the answer", kAnswer7, AnswerKind::Answer, 7, 0},
      {"address 1 as kelm-sim sends it", {0xFF, 0x22, 0x01, 0x98, 0x90}, AnswerKind::Answer, 1, 0},
      {"the answer and two stray bytes", With(kAnswer7, {0x00, 0xFE}), AnswerKind::Answer, 7, 2},
      {"wrong checksum low", wrongCrc, AnswerKind::BadChecksum, 0, 0},
      {"wrong checksum high", {0xFF, 0x22, 0x07, 0x19, 0x92}, AnswerKind::BadChecksum, 0, 0},
      {"wrong checksum and more", With(wrongCrc, {0x18, 0x92}), AnswerKind::BadChecksum, 0, 0},
      {"five zero-led bytes", {0x00, 0x00, 0xDE, 0xAD, 0x00}, AnswerKind::NotAnAnswer, 0, 0},
      {"another address, closed", modbus::ClosedFrame({0x00, 0x22, 0x07}), AnswerKind::NotAnAnswer,
       0, 0},
      {"another code, closed", modbus::ClosedFrame({0xFF, 0x23, 0x07}), AnswerKind::NotAnAnswer, 0,
       0},
      // The query's own bytes are also what a module at address 192 answers:
      // the echo is named first, or an echoing line reads as a module at 192.
      {"the query's echo (or address 192)",
       {0xFF, 0x22, 0xC0, 0x59, 0x00},
       AnswerKind::EchoOfRequest,
       0,
       0},
      {"the echo, then the answer",
       With({0xFF, 0x22, 0xC0, 0x59, 0x00}, {0xFF, 0x22, 0x07, 0x18, 0x92}),
       AnswerKind::EchoOfRequest, 0, 0},
      {"the first three bytes of the echo", {0xFF, 0x22, 0xC0}, AnswerKind::EchoOfRequest, 0, 0},
      {"the echo spoilt in its last byte",
       {0xFF, 0x22, 0xC0, 0x59, 0x01},
       AnswerKind::BadChecksum,
       0,
       0},
      {"noise before the answer", With({0x00}, {0xFF, 0x22, 0x07, 0x18, 0x92}),
       AnswerKind::NotAnAnswer, 0, 0},
      {"one stray byte", {0x00}, AnswerKind::NotAnAnswer, 0, 0},
      {"FF alone", {0xFF}, AnswerKind::Short, 0, 0},
      {"four bytes of the answer", {0xFF, 0x22, 0x07, 0x18}, AnswerKind::Short, 0, 0},
      {"FF then not 22", {0xFF, 0x21}, AnswerKind::NotAnAnswer, 0, 0},
  };
  for (const AnswerCase& c : cases) {
    const config::QueryAnswer a = config::ReadQueryAnswer(c.taken);
    EXPECT_EQ(a.kind, c.kind) << c.what;
    EXPECT_EQ(a.ok(), c.kind == AnswerKind::Answer) << c.what;
    EXPECT_EQ(a.address, c.address) << c.what;
    EXPECT_EQ(a.stray, c.stray) << c.what;
  }
}

// What comes back at each position and where the scan stops; bytes that are
// no answer at one rate neither stop the scan nor join the next rate's.
struct ScanAnswerCase {
  const char* what;
  // What arrives during the pause at each position. Entries that a case leaves out are empty,
  // which means silence at that rate.
  std::array<Bytes, 6> byRate;
  Bytes lateAtFirst;  // readable only from the scan's second count at the first rate
  std::optional<int> found;
};

class ScanAnswerRule : public ConfigCommandTest,
                       public ::testing::WithParamInterface<ScanAnswerCase> {};

TEST_P(ScanAnswerRule, OnlyARightAnswerStopsTheScan) {
  Open();
  const ScanAnswerCase& c = GetParam();
  int position = 0;
  // Each pause hands over the next entry. The count equals the scan's position because no rate is
  // refused here and each rate tried has one pause, so at most the six entries are used.
  pauses.during = [&] { line->Inject(c.byRate[static_cast<size_t>(position++)]); };
  // Readable from the second read after the first query on.
  if (!c.lateAtFirst.empty())
    line->onRead = [late = c.lateAtFirst](serial::FakeLine& l) {
      // The count of writes ties the late bytes to the first rate, and the count of reads lets
      // them in once.
      if (l.writes.size() == 1 && l.reads == 1) l.Inject(late);
    };

  const config::ScanResult r = Scan();

  EXPECT_TRUE(r.error.ok());
  EXPECT_EQ(r.position, c.found);
  if (c.found) {
    EXPECT_EQ(r.address, 0x07);
  }
  EXPECT_EQ(link.RS232.InBufferCount(), 0) << "every byte is taken off the line";
}

// googletest finds this by the type's namespace and prints the case's name in a failure instead of
// its raw bytes.
void PrintTo(const ScanAnswerCase& c, std::ostream* os) {
  *os << c.what;
}

// The answer without its last byte 0x92. Completed by a late byte at the same rate it is an answer
// at position 0; with 0x92 coming only at the next rate it must not be one.
const Bytes kAnswerHead = {0xFF, 0x22, 0x07, 0x18};

INSTANTIATE_TEST_SUITE_P(
    Waiting, ScanAnswerRule,
    ::testing::Values(
        ScanAnswerCase{"silence", {}, {}, std::nullopt},
        ScanAnswerCase{"answer at 4800", {{{}, {}, {}, {}, {}, kAnswer7}}, {}, 5},
        ScanAnswerCase{
            "five bytes that are no answer", {{{0x00, 0x00, 0xDE, 0xAD, 0x00}}}, {}, std::nullopt},
        ScanAnswerCase{
            "bad checksum, then the answer", {{{0xFF, 0x22, 0x07, 0x18, 0x93}, kAnswer7}}, {}, 1},
        ScanAnswerCase{"answer with stray bytes", {{With(kAnswer7, {0x55})}}, {}, 0},
        // Left-over bytes must not join the next rate's answer.
        ScanAnswerCase{"four, then the last one", {{kAnswerHead, {0x92}}}, {}, std::nullopt},
        // A byte that comes between the two counts is taken with the rest.
        ScanAnswerCase{"answer and a late byte", {{kAnswer7}}, {0xEE}, 0},
        ScanAnswerCase{"answer completed by a late byte", {{kAnswerHead}}, {0x92}, 0}),
    [](const auto& info) {
      // googletest allows only letters, digits and underscores in these names, so "answer at 4800"
      // becomes "answer_at_4800". The names must also differ from each other within the suite.
      std::string name = info.param.what;
      for (char& ch : name)
        if (ch == ' ' || ch == ',') ch = '_';
      return name;
    });

// Bytes that wait before the scan begins (the tail of the last poll's reply,
// a reply that came after its wait) are not the answer to any query: they
// must neither spoil the count of five at the first rate nor make one.
struct LeftoverCase {
  const char* what;
  Bytes before;
  // No value means that no module answers at any rate.
  std::optional<int> answerAt;  // the rate position where the module answers
  std::optional<int> found;
};

void PrintTo(const LeftoverCase& c, std::ostream* os) {
  *os << c.what;
}

class ScanLeftovers : public ConfigCommandTest,
                      public ::testing::WithParamInterface<LeftoverCase> {};

TEST_P(ScanLeftovers, AreNotTakenForAnAnswer) {
  Open();
  const LeftoverCase& c = GetParam();
  // Put on the line after the opening and before the scan, so the scan itself has to get rid of
  // these bytes before its first query.
  line->Inject(c.before);
  int position = 0;
  pauses.during = [&] {
    // An empty optional equals no position, so the case without a module never injects an answer.
    if (c.answerAt == position) line->Inject(modbus::ClosedFrame({0xFF, 0x22, 0x07}));
    ++position;
  };

  const config::ScanResult r = Scan();

  EXPECT_TRUE(r.error.ok());
  EXPECT_EQ(r.position, c.found);
  if (c.found) {
    EXPECT_EQ(r.address, 0x07);
  }
}

// The exception reply is five bytes once closed, exactly as long as an answer, so counting bytes
// alone would take it for one. A single 00 left in front would turn a right answer at 38400 into
// bytes that do not start with FF 22.
INSTANTIATE_TEST_SUITE_P(
    Before, ScanLeftovers,
    ::testing::Values(LeftoverCase{"one byte, module at 38400", {0x00}, 0, 0},
                      LeftoverCase{"two bytes, module at 38400", {0xEB, 0x8C}, 0, 0},
                      LeftoverCase{"an exception reply, no module",
                                   modbus::ClosedFrame({0x01, 0x83, 0x04}), std::nullopt,
                                   std::nullopt},
                      LeftoverCase{"an exception reply, module at 19200",
                                   modbus::ClosedFrame({0x01, 0x83, 0x04}), 2, 2}),
    [](const auto& info) {
      std::string name = info.param.what;
      for (char& ch : name)
        if (ch == ' ' || ch == ',') ch = '_';
      return name;
    });

}  // namespace
