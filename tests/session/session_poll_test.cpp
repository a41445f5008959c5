// Polls and AO SET through the session: what each outcome is called, what the
// guards keep off the line, and the frame records of what crossed.
#include <algorithm>

#include "session_fixture.h"

namespace session::testing_support {
namespace {

TEST_F(SessionTest, PollOfEachSideReadsItsRegistersAndReturnsTheFirstFour) {
  Open();
  // Scripted replies are used up in order, one per request, so they must stand in the order of the
  // polls below.
  line->ScriptReply(kInputsReply);
  line->ScriptReply(kHoldingReply);

  const PollResult ai = session.Poll(Side::Input, 1);
  const PollResult ao = session.Poll(Side::Holding, 1);

  ASSERT_TRUE(ai.outcome.ok()) << OutcomeText(ai.outcome);
  ASSERT_TRUE(ao.outcome.ok()) << OutcomeText(ao.outcome);
  EXPECT_EQ(ai.values, kInputsValues);
  // The holding request asks for five registers and the reply carries five, but the result keeps
  // the first four and leaves out the 50.
  EXPECT_EQ(ao.values, (std::array<int32_t, 4>{10, 20, 30, 40}));
  ASSERT_EQ(line->writes.size(), 2u);
  EXPECT_EQ(line->writes[0], kReadInputsRequest);
  EXPECT_EQ(line->writes[1], ClosedFrame({0x01, 0x03, 0x00, 0x00, 0x00, 0x05}));
  EXPECT_EQ(ai.outcome.portName, "COM1");
}

TEST_F(SessionTest, RecordsHoldTheBytesExactlyAsTheyCrossed) {
  Open();
  line->Inject({0xAA, 0xBB, 0xCC});  // stray bytes before the request
  line->ScriptReply(kInputsReply);
  // The empty entry stands for the second poll's reply, so that poll runs into silence.
  line->ScriptReply({});  // silence

  const PollResult first = session.Poll(Side::Input, 1);
  const PollResult second = session.Poll(Side::Input, 1);

  ASSERT_EQ(first.frames.size(), 2u);
  const FrameRecord& out = first.frames[0];
  const FrameRecord& in = first.frames[1];
  EXPECT_EQ(out.direction, Direction::Out);
  EXPECT_EQ(out.bytes, line->writes[0]);
  // Stray bytes are counted on the Out record of the request that followed them. They do not
  // appear in the In record, whose bytes must equal the reply alone.
  EXPECT_EQ(out.strayDropped, 3u);
  EXPECT_EQ(out.outcome.kind, OutcomeKind::Good);
  EXPECT_EQ(in.direction, Direction::In);
  EXPECT_EQ(in.bytes, kInputsReply);
  EXPECT_EQ(in.request, line->writes[0]);
  EXPECT_EQ(in.outcome.kind, OutcomeKind::Good);
  EXPECT_EQ(in.roundTrip, first.outcome.roundTrip);
  EXPECT_GE(in.monotonic, out.monotonic);
  // The gap is the time from the request's record to this one, cut to whole microseconds.
  EXPECT_EQ(in.gap,
            std::chrono::duration_cast<std::chrono::microseconds>(in.monotonic - out.monotonic));

  ASSERT_EQ(second.frames.size(), 2u);
  EXPECT_EQ(second.frames[0].bytes, line->writes[1]);
  EXPECT_EQ(second.frames[0].strayDropped, 0u);
  EXPECT_TRUE(second.frames[1].bytes.empty()) << "silence is an In record without bytes";
  EXPECT_EQ(second.frames[1].outcome.kind, OutcomeKind::NoReply);
  const std::vector<uint64_t> sequence = {first.frames[0].sequence, first.frames[1].sequence,
                                          second.frames[0].sequence, second.frames[1].sequence};
  // Numbers run on from one poll to the next, and the silent In record takes one as well.
  EXPECT_EQ(sequence, (std::vector<uint64_t>{1, 2, 3, 4}));
}

// One scripted line per failure kind: the kind, its name and its words.
struct OutcomeCase {
  // Also becomes the gtest parameter name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  Bytes reply;  // empty: silence
  bool lost = false;
  OutcomeKind kind;
  const char* machineName;
  const char* text;  // the start of OutcomeText
};

// gtest finds this by the type's namespace and prints the name in place of the raw bytes of the
// struct.
void PrintTo(const OutcomeCase& c, std::ostream* os) {
  *os << c.name;
}

// Each faulty reply departs from the good one in one respect, so that only one kind can fit. Short
// keeps 7 of the 13 bytes, Checksum flips one bit of the last byte, and OtherAddress and
// WrongFunction carry correct checksums so that the address or the function decides.
const OutcomeCase kOutcomes[] = {
    {"Good", kInputsReply, false, OutcomeKind::Good, "good", "good reply in "},
    {"Silence", {}, false, OutcomeKind::NoReply, "no_reply", "no reply within 200 ms (COM1)"},
    {"Short", Bytes(kInputsReply.begin(), kInputsReply.begin() + 7), false, OutcomeKind::ShortReply,
     "short_reply", "short reply within 200 ms (COM1)"},
    {"Checksum", test_support::WithByte(kInputsReply, 12, kInputsReply[12] ^ 0x01), false,
     OutcomeKind::BadChecksum, "bad_checksum", "checksum wrong"},
    {"OtherAddress", ClosedFrame({0x05, 0x04, 0x08, 0, 1, 0, 2, 0, 3, 0, 4}), false,
     OutcomeKind::OtherAddress, "other_address", "reply from address 5"},
    {"WrongFunction", ClosedFrame({0x01, 0x03, 0x08, 0, 1, 0, 2, 0, 3, 0, 4}), false,
     OutcomeKind::WrongFunction, "wrong_function", "reply with another function code"},
    {"Exception", ClosedFrame({0x01, 0x84, 0x02}), false, OutcomeKind::Exception, "exception",
     "exception 02: illegal data address"},
    {"PortLost", {}, true, OutcomeKind::PortError, "port_error", "port lost: "},
};

// Derives from SessionFixture and not from SessionTest, because TestWithParam already brings in
// ::testing::Test and a second copy of that base would be ambiguous.
class SessionOutcomeTest : public SessionFixture, public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(SessionOutcomeTest, EachKindIsNamedAndWorded) {
  const OutcomeCase& c = GetParam();
  Open();
  if (!c.reply.empty()) line->ScriptReply(c.reply);
  // Set after Open, so that the poll meets the loss and not the open.
  line->lost = c.lost;

  const PollResult r = session.Poll(Side::Input, 1);

  EXPECT_EQ(r.outcome.kind, c.kind);
  EXPECT_STREQ(OutcomeName(r.outcome.kind), c.machineName);
  const std::string text = OutcomeText(r.outcome);
  // rfind with position 0 matches only at the start. The rest of some texts varies, such as the
  // time after "good reply in ".
  EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
  if (c.kind != OutcomeKind::Good) {
    // A failed poll gives four zeros, even where the reply carried register bytes, as in the
    // Checksum case.
    EXPECT_EQ(r.values, (std::array<int32_t, 4>{}));
  }
  ASSERT_FALSE(r.frames.empty());
  // The last record must agree with the poll's own outcome, and there must be a record even when
  // the port is lost.
  EXPECT_EQ(r.frames.back().outcome.kind, c.kind);
}

INSTANTIATE_TEST_SUITE_P(Replies, SessionOutcomeTest, ::testing::ValuesIn(kOutcomes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionTest, AWriteThatDoesNotEchoIsABadEcho) {
  Open();
  // Address, function, count and checksum fit the write, but the start register is 1 where the
  // request said 0.
  line->ScriptReply(ClosedFrame({0x01, 0x10, 0x00, 0x01, 0x00, 0x04}));

  const WriteResult r = session.WriteOutputs(1, {1, 2, 3, 4});

  EXPECT_EQ(r.outcome.kind, OutcomeKind::BadEcho);
  EXPECT_STREQ(OutcomeName(r.outcome.kind), "bad_echo");
}

TEST_F(SessionTest, AnExceptionReplyEndsTheWaitAtItsFiveBytes) {
  Open(5);  // COM6: a bound of 240,000 polls
  // 0x90 is the write function 0x10 with the top bit set. A normal echo has 8 bytes, so the wait
  // must end on the exception form and not on the expected length.
  line->ScriptReply(ClosedFrame({0x01, 0x90, 0x02}));

  const WriteResult r = session.WriteOutputs(1, {1, 2, 3, 4});

  EXPECT_EQ(r.outcome.kind, OutcomeKind::Exception);
  EXPECT_EQ(r.outcome.exceptionCode, 0x02);
  EXPECT_LE(session.Images().WaitCount, 1) << "the reply was complete at five bytes";
  ASSERT_EQ(r.frames.size(), 2u);
  EXPECT_EQ(r.frames[1].bytes, ClosedFrame({0x01, 0x90, 0x02}));
}

TEST_F(SessionTest, AWriteSendsTheFourValuesAndSaysHowItWent) {
  Open();
  line->ScriptReply(kWriteReply);

  const WriteResult r = session.WriteOutputs(1, {-1, 0, 65535, 1234});

  EXPECT_TRUE(r.outcome.ok()) << OutcomeText(r.outcome);
  ASSERT_EQ(line->writes.size(), 1u);
  // Start register 0, four registers, eight data bytes, high byte first: -1 and 65535 both go out
  // as FF FF, and 1234 as 04 D2.
  EXPECT_EQ(line->writes[0], ClosedFrame({0x01, 0x10, 0x00, 0x00, 0x00, 0x04, 0x08, 0xFF, 0xFF,
                                          0x00, 0x00, 0xFF, 0xFF, 0x04, 0xD2}));
}

// Nothing leaves for a closed port, bus address 0 or a value that does not fit.
TEST_F(SessionTest, GuardsSendNothing) {
  // The fixture builds the session closed, so these calls run before any port is open.
  EXPECT_EQ(session.Poll(Side::Input, 1).outcome.kind, OutcomeKind::NotOpen);
  EXPECT_EQ(session.WriteOutputs(1, {0, 0, 0, 0}).outcome.kind, OutcomeKind::NotOpen);
  EXPECT_EQ(session.SetAddress(5).outcome.kind, OutcomeKind::NotOpen);
  EXPECT_EQ(session.SetBaud(2).outcome.kind, OutcomeKind::NotOpen);
  EXPECT_EQ(session.Scan(nullptr).outcome.kind, OutcomeKind::NotOpen);
  EXPECT_EQ(session.QueryAddress().outcome.kind, OutcomeKind::NotOpen);
  Open();
  // Address 0 is the Modbus broadcast address, which no device answers. The refusal comes before a
  // frame is built, so no record is left either.
  const PollResult toZero = session.Poll(Side::Holding, 0);
  EXPECT_EQ(toZero.outcome.kind, OutcomeKind::Refused);
  EXPECT_TRUE(toZero.frames.empty());
  EXPECT_EQ(session.WriteOutputs(0, {1, 2, 3, 4}).outcome.kind, OutcomeKind::Refused);
  // The nearest values outside what 16 bits can hold, read as signed (from -32768) or as unsigned
  // (up to 65535). The bad value stands third, and the message must name it as AO-3, counting from
  // 1.
  for (int32_t bad : {-32769, 65536}) {
    const WriteResult r = session.WriteOutputs(1, {0, 0, bad, 0});
    EXPECT_EQ(r.outcome.kind, OutcomeKind::Refused) << bad;
    EXPECT_NE(OutcomeText(r.outcome).find("AO-3"), std::string::npos) << OutcomeText(r.outcome);
  }
  const ConfigResult addressZero = session.SetAddress(0);
  EXPECT_EQ(addressZero.outcome.kind, OutcomeKind::Refused);
  // A refused setting leaves the port open, so the calls below are refused for their argument and
  // not as NotOpen.
  EXPECT_TRUE(addressZero.portOpen);
  // The argument is a position in the list of rates, not a rate, and both 6 and -1 fall outside
  // it.
  EXPECT_EQ(session.SetBaud(6).outcome.kind, OutcomeKind::Refused);
  EXPECT_EQ(session.SetBaud(-1).outcome.kind, OutcomeKind::Refused);
  // Open cleared the write log, so this covers the refusals after it. The pause log is not cleared
  // there and covers the whole test.
  EXPECT_TRUE(line->writes.empty());
  EXPECT_TRUE(pauses.factors.empty());
}

}  // namespace
}  // namespace session::testing_support
