// Open and close, ADDR SET, BPS SET, RTU SCAN and the address query through
// the session: the frames, the guards before them, and their records.
#include <algorithm>

#include "session_fixture.h"

namespace session::testing_support {
namespace {

// A module at 19200 that answers the address query with address 7.
void AnswerQueriesAt19200(serial::FakeLine& line) {
  // The fake line calls this with what was written. The length is tested before the second byte is
  // read, and at another rate the query stays unanswered, like a module set to 19200.
  line.peer = [](std::span<const uint8_t> frame, serial::FakeLine& l) {
    if (frame.size() == 5 && frame[1] == 0x22 && l.configured.back().baud == 19200)
      l.Inject(ClosedFrame({0xFF, 0x22, 0x07}));
  };
}

TEST_F(SessionTest, OpenFillsTheTimingTableAndNamesThePort) {
  // Positions count from 0, so 5 is COM6. The timing factor belongs to the position and not to the
  // rate.
  const OpenResult com6 = session.Open({5, ""}, serial::ModuleLine(38400));
  ASSERT_FALSE(com6.error) << com6.error.Text();
  EXPECT_EQ(com6.portName, "COM6");
  EXPECT_EQ(com6.device, "/dev/fake6");
  EXPECT_EQ(com6.timingFactor, 12);
  EXPECT_EQ(session.PortName(), "COM6");
  EXPECT_EQ(line->configured.back(), (serial::LineSettings{38400, serial::Parity::None, 8, 2}));

  // Opening again closes first; a typed port keeps COM1's factor.
  const OpenResult typed = session.Open({3, "/dev/ttyUSB7"}, serial::ModuleLine(19200));
  // The typed path replaces position 3 both as name and as device, and the factor is 1 whatever
  // the position says.
  ASSERT_FALSE(typed.error) << typed.error.Text();
  EXPECT_EQ(typed.portName, "/dev/ttyUSB7");
  EXPECT_EQ(typed.device, "/dev/ttyUSB7");
  EXPECT_EQ(typed.timingFactor, 1);
  EXPECT_EQ(line->device, "/dev/ttyUSB7");
  // The single close comes from the second Open, which shuts COM6 before it takes the typed port.
  EXPECT_EQ(std::count(line->events.begin(), line->events.end(), "close"), 1);

  // An empty scripted reply is silence. The bound in the text below is the one for factor 1.
  line->ScriptReply({});
  const PollResult silent = session.Poll(Side::Input, 1);
  EXPECT_EQ(OutcomeText(silent.outcome), "no reply within 200 ms (/dev/ttyUSB7)");
}

TEST_F(SessionTest, AFailedOpenLeavesThePortClosed) {
  line->openError.kind = serial::ErrorKind::Busy;
  EXPECT_EQ(session.Open({0, ""}, serial::ModuleLine(19200)).error.kind, serial::ErrorKind::Busy);
  EXPECT_FALSE(session.IsOpen());
  EXPECT_TRUE(session.PortName().empty());

  // The Busy error is taken away and the events are cleared, so the next failure can come from
  // nothing but the position, and an attempt to open would leave a trace.
  line->openError = {};
  line->events.clear();
  // Valid positions are 0 to 5, which makes 6 the first one outside.
  EXPECT_EQ(session.Open({6, ""}, serial::ModuleLine(19200)).error.kind,
            serial::ErrorKind::NoSuchPort);
  EXPECT_TRUE(line->events.empty()) << "a position outside COM1..COM6 opens nothing";
}

TEST_F(SessionTest, CloseDropsTheModemLinesAndCloses) {
  Open();
  session.Close();
  EXPECT_FALSE(session.IsOpen());
  // The order matters: DTR and RTS can be lowered only while the port is still open.
  EXPECT_EQ(line->events, (std::vector<std::string>{"dtr 0", "rts 0", "close"}));
  EXPECT_EQ(session.Poll(Side::Input, 1).outcome.kind, OutcomeKind::NotOpen);
}

TEST_F(SessionTest, SetAddressSendsTheFrameTakesTheReplyAndReopens) {
  Open(2);  // COM3: factor 3
  // The reply arrives during the pause, because the command sends, pauses and then takes what has
  // come in. Bytes injected before the call would not stand for an answer to this frame.
  pauses.during = [this] { line->Inject({0xFF, 0x1F, 0x09, 0xAA, 0xBB}); };

  const ConfigResult r = session.SetAddress(9);

  ASSERT_TRUE(r.outcome.ok()) << OutcomeText(r.outcome);
  EXPECT_TRUE(r.portOpen);
  EXPECT_EQ(pauses.factors, (std::vector<int32_t>{3}));
  ASSERT_EQ(line->writes.size(), 1u);
  EXPECT_EQ(line->writes[0], ClosedFrame({0xFF, 0x1F, 0x09}));
  ASSERT_EQ(r.frames.size(), 2u);
  EXPECT_EQ(r.frames[0].bytes, line->writes[0]);
  EXPECT_EQ(r.frames[1].direction, Direction::In);
  EXPECT_EQ(r.frames[1].bytes, (Bytes{0xFF, 0x1F, 0x09, 0xAA, 0xBB}));
  // The incoming record carries the request it belongs to, so it can be read without the record
  // before it.
  EXPECT_EQ(r.frames[1].request, line->writes[0]);
  EXPECT_EQ(r.frames[1].outcome.kind, OutcomeKind::Good);
  // One close shows that the port was restarted after the command; it is open again when the
  // result is returned.
  EXPECT_EQ(std::count(line->events.begin(), line->events.end(), "close"), 1);
}

TEST_F(SessionTest, SetBaudTellsTheModuleThenMovesThePort) {
  Open();

  const ConfigResult r = session.SetBaud(4);

  ASSERT_TRUE(r.outcome.ok()) << OutcomeText(r.outcome);
  // The frame carries the rate's position plus one: position 4 is sent as 05. The port itself then
  // goes to that position's rate, 9600.
  EXPECT_EQ(line->writes, (std::vector<Bytes>{ClosedFrame({0xFF, 0x21, 0x05})}));
  EXPECT_EQ(line->configured.back().baud, 9600u);
  EXPECT_TRUE(session.IsOpen());
  ASSERT_EQ(r.frames.size(), 1u) << "BPS SET reads nothing";
  EXPECT_EQ(r.frames[0].bytes, line->writes[0]);
}

TEST_F(SessionTest, ARateTheDeviceServerFixesIsRefusedBeforeSending) {
  // Set before Open, so the session meets a line whose rate it cannot move.
  line->lineFixed = true;
  Open();

  const ConfigResult baud = session.SetBaud(4);
  const ScanResult scan = session.Scan(nullptr);

  // Both commands need to change the port's rate, so both must be refused, with a text that names
  // the kind of port.
  for (const Outcome& o : {baud.outcome, scan.outcome}) {
    EXPECT_EQ(o.kind, OutcomeKind::Refused);
    EXPECT_NE(OutcomeText(o).find("rfc2217://"), std::string::npos) << OutcomeText(o);
  }
  EXPECT_TRUE(line->writes.empty());
  // No pause was run either: the guard comes before the whole exchange, not just before the write.
  EXPECT_TRUE(pauses.factors.empty());
  EXPECT_EQ(line->configured.back().baud, 19200u);
  line->ScriptReply({});
  // Silence is scripted and the outcome is still Good: setting an address does not fail for want
  // of a reply.
  EXPECT_EQ(session.SetAddress(3).outcome.kind, OutcomeKind::Good)
      << "a new address does not move the rate";
}

TEST_F(SessionTest, ScanReportsEachRateAndStopsAtTheFirstAnswer) {
  Open(5);  // COM6: each rate still pauses by its own position's factor
  AnswerQueriesAt19200(*line);
  std::vector<int> tried;

  const ScanResult r = session.Scan([&](int p) { tried.push_back(p); });

  ASSERT_TRUE(r.outcome.ok()) << OutcomeText(r.outcome);
  // Position 2 is 19200, the rate the fake module answers at, so positions 3 to 5 are not tried.
  EXPECT_EQ(r.found, 2);
  EXPECT_EQ(r.address, 7);
  EXPECT_EQ(r.reached, 2);
  EXPECT_EQ(tried, (std::vector<int>{0, 1, 2}));
  // The factor is the position of the rate plus one: 1, 2, 3 for positions 0, 1, 2. The factor of
  // COM6 would have been 12.
  EXPECT_EQ(pauses.factors, (std::vector<int32_t>{1, 2, 3}));
  ASSERT_EQ(r.frames.size(), 6u);
  for (size_t p = 0; p < 3; ++p) {
    // Two records belong to a position p: the query at index 2p and what came back at 2p + 1. A
    // silent wait is recorded too, so the indexes hold without an answer.
    EXPECT_EQ(r.frames[2 * p].bytes, (Bytes{0xFF, 0x22, 0xC0, 0x59, 0x00})) << p;
    EXPECT_EQ(r.frames[2 * p + 1].request, r.frames[2 * p].bytes) << p;
  }
  EXPECT_EQ(r.frames[1].outcome.kind, OutcomeKind::NoReply);
  EXPECT_EQ(r.frames[3].outcome.boundMs, 200) << "position 1 pauses at factor 2";
  EXPECT_EQ(r.frames[5].outcome.kind, OutcomeKind::Good);
  EXPECT_EQ(r.frames[5].bytes, (Bytes{0xFF, 0x22, 0x07, 0x18, 0x92}));
}

TEST_F(SessionTest, AScanWithoutAnswerEndsAt4800) {
  Open();

  // The progress callback is optional, and null is accepted.
  const ScanResult r = session.Scan(nullptr);

  EXPECT_EQ(r.outcome.kind, OutcomeKind::NoReply) << OutcomeText(r.outcome);
  EXPECT_FALSE(r.found.has_value());
  EXPECT_EQ(r.reached, 5);
  EXPECT_TRUE(r.portOpen);
  EXPECT_EQ(line->configured.back().baud, 4800u);
  // Six positions with two records each, the query and its silence.
  EXPECT_EQ(r.frames.size(), 12u);
}

TEST_F(SessionTest, QueryAddressAsksAtThePortsRateWithItsFactor) {
  Open(2, 19200);
  AnswerQueriesAt19200(*line);

  const QueryResult r = session.QueryAddress();

  ASSERT_TRUE(r.outcome.ok()) << OutcomeText(r.outcome);
  EXPECT_EQ(r.address, 7);
  // The query pauses once, with the factor of the port at position 2, which is 3.
  EXPECT_EQ(pauses.factors, (std::vector<int32_t>{3}));
  ASSERT_EQ(r.frames.size(), 2u);
  EXPECT_EQ(r.frames[1].outcome.kind, OutcomeKind::Good);
}

// What came back to the query, its record and what the session says of it:
// only FF 22 with a right checksum is an answer, and stray bytes after one
// are counted, not taken for a short reply.
struct QueryCase {
  const char* what;
  Bytes back;
  OutcomeKind reply;
  // Empty when the bytes gave no address, even if an address byte can be seen among them.
  std::optional<uint8_t> address;
  // Bytes beyond the five of an answer: seven bytes came back in the second case, so 2.
  size_t stray;
};

TEST_F(SessionTest, TheQuerysAnswerIsCheckedAndNamed) {
  // Each case fails in one way. The closed 00 22 frame has a right checksum, so its first byte
  // alone rules it out; the four bytes are the right answer less its last byte, and count as
  // short.
  const QueryCase cases[] = {
      {"the answer", ClosedFrame({0xFF, 0x22, 0x07}), OutcomeKind::Good, 7, 0},
      {"the answer and stray bytes",
       {0xFF, 0x22, 0x07, 0x18, 0x92, 0xAA, 0xBB},
       OutcomeKind::Good,
       7,
       2},
      {"nothing", {}, OutcomeKind::NoReply, std::nullopt, 0},
      {"wrong checksum", {0xFF, 0x22, 0x07, 0x18, 0x93}, OutcomeKind::BadChecksum, std::nullopt, 0},
      {"zero-led", {0x00, 0x00, 0xDE, 0xAD, 0x00}, OutcomeKind::NotAddressAnswer, std::nullopt, 0},
      {"00 22, closed", ClosedFrame({0x00, 0x22, 0x07}), OutcomeKind::NotAddressAnswer,
       std::nullopt, 0},
      {"four bytes", {0xFF, 0x22, 0x07, 0x18}, OutcomeKind::ShortReply, std::nullopt, 0},
  };
  Open();
  for (const QueryCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Set anew in every round, so the bytes of this case arrive during its own pause. The captured
    // reference is good because the pause runs within the same round.
    pauses.during = [&] { line->Inject(c.back); };
    const QueryResult r = session.QueryAddress();
    EXPECT_EQ(r.address, c.address);
    EXPECT_EQ(r.outcome.kind, c.reply) << OutcomeText(r.outcome);
    ASSERT_EQ(r.frames.size(), 2u);
    const FrameRecord& in = r.frames[1];
    EXPECT_EQ(in.bytes, c.back) << "the record holds every byte taken";
    EXPECT_EQ(in.outcome.kind, c.reply);
    EXPECT_EQ(in.strayDropped, c.stray);
  }
}

// The scan goes on past bytes that are no answer and says where it met the first.
TEST_F(SessionTest, AScanPastBytesThatAreNoAnswerSaysWhereTheyCame) {
  Open();
  // Two different wrong answers, at position 1 and at position 3, so the test can tell whether the
  // first or the last is reported.
  line->peer = [](std::span<const uint8_t>, serial::FakeLine& l) {
    const uint32_t baud = l.configured.back().baud;
    if (baud == 28800) l.Inject({0x00, 0x00, 0xDE, 0xAD, 0x00});
    if (baud == 14400) l.Inject({0xFF, 0x22, 0x07, 0x18, 0x93});
  };

  const ScanResult r = session.Scan(nullptr);

  EXPECT_EQ(r.outcome.kind, OutcomeKind::NoReply) << OutcomeText(r.outcome);
  EXPECT_FALSE(r.found.has_value());
  ASSERT_TRUE(r.badAnswer.has_value());
  // The later wrong checksum does not replace the first finding. Both remain in the records, at 2
  // * 1 + 1 = 3 and 2 * 3 + 1 = 7.
  EXPECT_EQ(r.badAnswer->position, 1);
  EXPECT_EQ(r.badAnswer->outcome.kind, OutcomeKind::NotAddressAnswer);
  ASSERT_EQ(r.frames.size(), 12u);
  EXPECT_EQ(r.frames[3].outcome.kind, OutcomeKind::NotAddressAnswer);
  EXPECT_EQ(r.frames[7].outcome.kind, OutcomeKind::BadChecksum);
  EXPECT_EQ(line->configured.back().baud, 4800u) << "a scan that ran its course ends at 4800";
}

// A scan that a failure stops puts the port back at the rate it ran before.
TEST_F(SessionTest, AScanStoppedByAFailurePutsTheRateBack) {
  Open();
  line->peer = [](std::span<const uint8_t>, serial::FakeLine& l) {
    // The line is lost when the query at 9600 goes out, so the scan has already moved the rate
    // several times.
    if (l.configured.back().baud == 9600) l.lost = true;
  };

  const ScanResult r = session.Scan(nullptr);

  EXPECT_EQ(r.outcome.kind, OutcomeKind::PortError) << OutcomeText(r.outcome);
  EXPECT_TRUE(r.outcome.portLost);
  EXPECT_EQ(r.reached, 4);
  // A lost line does not by itself close the port: the session still holds it, back at the 19200
  // it was opened with.
  EXPECT_TRUE(r.portOpen);
  EXPECT_EQ(line->configured.back().baud, 19200u);
}

// --- the words ---

struct TextCase {
  OutcomeKind kind;
  std::string text;
};

TEST(OutcomeText, SaysWhatHappened) {
  // One outcome with all these fields filled serves the whole table, so a text that used a field
  // of another kind would show it.
  Outcome o;
  o.portName = "COM6";
  o.boundMs = 2400;
  // 12.4 ms is written as 12 ms, while the 3.24 ms further down keeps one decimal and reads 3.2
  // ms.
  o.roundTrip = std::chrono::microseconds(12'400);
  o.exceptionCode = 0x0B;
  o.replyAddress = 5;
  o.osMessage = "Input/output error";
  const TextCase cases[] = {
      {OutcomeKind::Good, "good reply in 12 ms"},
      {OutcomeKind::NoReply, "no reply within 2400 ms (COM6)"},
      {OutcomeKind::ShortReply, "short reply within 2400 ms (COM6)"},
      {OutcomeKind::BadChecksum, "checksum wrong"},
      {OutcomeKind::OtherAddress, "reply from address 5"},
      {OutcomeKind::WrongFunction, "reply with another function code"},
      {OutcomeKind::Exception, "exception 0B: gateway target failed to respond"},
      {OutcomeKind::BadEcho, "write reply does not echo start and count"},
      {OutcomeKind::NotAddressAnswer, "not an address answer"},
      {OutcomeKind::PortError, "port error: Input/output error"},
      {OutcomeKind::NotOpen, "port not open, nothing sent: Input/output error"},
      {OutcomeKind::Refused, "refused, nothing sent: Input/output error"},
      {OutcomeKind::Cancelled, "cancelled"},
  };
  for (const TextCase& c : cases) {
    o.kind = c.kind;
    EXPECT_EQ(OutcomeText(o), c.text) << OutcomeName(c.kind);
  }
  o.kind = OutcomeKind::PortError;
  // The same kind and the same message as in the table; this flag alone changes the words.
  o.portLost = true;
  EXPECT_EQ(OutcomeText(o), "port lost: Input/output error");
  o.kind = OutcomeKind::Good;
  o.roundTrip = std::chrono::microseconds(3'240);
  EXPECT_EQ(OutcomeText(o), "good reply in 3.2 ms");
}

TEST(ExceptionName, NamesTheStandardCodes) {
  // The last three codes have no name and share one text, so the function returns a string for
  // them too.
  const std::pair<uint8_t, const char*> cases[] = {
      {0x01, "illegal function"},
      {0x02, "illegal data address"},
      {0x03, "illegal data value"},
      {0x04, "server device failure"},
      {0x05, "acknowledge"},
      {0x06, "server device busy"},
      {0x08, "memory parity error"},
      {0x0A, "gateway path unavailable"},
      {0x0B, "gateway target failed to respond"},
      {0x07, "unknown exception"},
      {0x00, "unknown exception"},
      {0xFF, "unknown exception"},
  };
  // The code is widened to int for the failure message, since a uint8_t would be printed as a
  // character.
  for (const auto& [code, name] : cases) EXPECT_STREQ(ExceptionName(code), name) << int{code};
}

}  // namespace
}  // namespace session::testing_support
