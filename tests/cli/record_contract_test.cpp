// The JSON and CSV contract of every record type kelmctl writes, against the
// output the hand-written writer gave before the JSON went through
// nlohmann-json: the same fields in the same order with the same values
// (compared as parsed JSON, so that 12.500 and 12.5 are one value), and the
// CSV byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/record.h"
#include "cli/results.h"
#include "session/line_stats.h"
#include "tests/support/example_frames.h"

namespace cli {
namespace {

using session::OutcomeKind;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// A fixed instant, so that the time texts can be compared with stored ones. It ends in 345 ms
// rather than on a whole second, and every other time here is counted from it.
const std::chrono::system_clock::time_point kAt{milliseconds(1'797'921'612'345)};

session::Outcome Good(int64_t us) {
  session::Outcome o;
  o.kind = OutcomeKind::Good;
  o.roundTrip = microseconds(us);
  return o;
}

// Port name and bound are filled in for every kind, but the code is non-zero only for Exception
// and the system text is set only for PortError. That text holds a comma and double quotes, which
// CSV has to quote and JSON has to escape.
session::Outcome Failed(OutcomeKind kind) {
  session::Outcome o;
  o.kind = kind;
  o.portName = "COM1";
  o.boundMs = 200;
  o.exceptionCode = kind == OutcomeKind::Exception ? 2 : 0;
  o.osMessage = kind == OutcomeKind::PortError ? "Input/output error, \"gone\"" : "";
  return o;
}

// The sequence number also sets the times, so frames differ in a predictable way: seq 2 gives a
// wall time of kAt + 2 ms and a gap of 3000 µs. The outcome starts as Good(0), and callers
// overwrite it where they need a failure.
session::FrameRecord Frame(session::Direction d, std::vector<uint8_t> bytes, uint64_t seq) {
  session::FrameRecord f;
  f.sequence = seq;
  f.direction = d;
  f.wall = kAt + milliseconds(seq);
  f.bytes = std::move(bytes);
  f.outcome = Good(0);
  f.gap = microseconds(1500 * seq);
  return f;
}

// The four values are there even when the outcome is a failure, so the stored texts also settle
// what a failed poll shows for them.
session::PollResult Poll(session::Side side, session::Outcome o) {
  session::PollResult p;
  p.side = side;
  p.outcome = o;
  p.values = {1021, 2048, 3071, 4095};
  p.frames.push_back(Frame(session::Direction::Out, test_support::kReadInputsRequest, 1));
  return p;
}

// Only Lost carries a failed outcome. Time away and attempts are set for both kinds, so the stored
// texts fix what each kind does with them.
session::LinkEvent Link(session::LinkEvent::Kind kind) {
  session::LinkEvent e;
  e.kind = kind;
  e.portName = "COM1";
  e.device = "/dev/ttyUSB0";
  e.reopenAs = "/dev/serial/by-id/usb-FTDI-if00-port0";
  e.outcome = kind == session::LinkEvent::Kind::Lost ? Failed(OutcomeKind::PortError) : Good(0);
  e.away = milliseconds(3200);
  e.attempts = 4;
  e.record = Frame(session::Direction::Link, {}, 9);
  return e;
}

// One of each record type kelmctl writes, and the variants of its fields
// (null, nested, lists, texts that need quoting).
std::vector<Record> EveryRecord() {
  const Context at{"COM1", kAt};
  // The order of the pushes matters: record k is compared with entry k of both stored tables, so a
  // record added here needs its entry at the same place in each.
  std::vector<Record> all;
  all.push_back(ShowPoll(Poll(session::Side::Input, Good(12'345)), "COM1", 1).record);
  all.push_back(
      ShowPoll(Poll(session::Side::Holding, Failed(OutcomeKind::Exception)), "COM1", 7).record);
  // The outcome inside still names COM1 while the call says COM2, so mixing up the two sources of
  // the port name would show.
  all.push_back(
      ShowPoll(Poll(session::Side::Input, Failed(OutcomeKind::NoReply)), "COM2", 1).record);

  // The frames are used again for the cancelled write below, so the two records differ in outcome
  // and values but not in traffic.
  session::WriteResult written{Good(9'500), {Frame(session::Direction::Out, {1, 16}, 2)}};
  all.push_back(ShowWrite(written, "COM1", 1, {7, -1, 2, 65535}).record);
  session::WriteResult cut{Failed(OutcomeKind::Cancelled), written.frames};
  all.push_back(ShowWrite(cut, "COM1", 1, {1, 2, 3, 4}).record);

  all.push_back(ShowSetAddress(at, 7, 7, {VerdictKind::Good, "module now at address 7"}).record);
  all.push_back(
      ShowSetAddress(at, 7, std::nullopt, {VerdictKind::NoReply, "no module answered"}).record);
  all.push_back(ShowSetBaud(at, 4, 1, {VerdictKind::Mismatch, "still at 19200"}).record);
  all.push_back(ShowScan(at, 5, 9, {VerdictKind::Good, "address 9 at 4800"}).record);
  // Neither optional has a value here, and the verdict carries the kind of failure as a third
  // member that the other verdicts leave at its default.
  all.push_back(ShowScan(at, std::nullopt, std::nullopt,
                         {VerdictKind::NotAnAnswer, "no module", OutcomeKind::BadChecksum})
                    .record);
  all.push_back(
      ShowWait(at, 2, 12, 3, milliseconds(450), {VerdictKind::Good, "address 12 answered"}).record);

  const serial::ComPort com{1,
                            "/dev/ttyUSB0",
                            "FTDI FT232R, serial \"A5\"",
                            "/dev/serial/by-id/usb-FTDI-if00-port0",
                            false,
                            16};
  serial::FoundPort found;
  found.device = "/dev/ttyUSB0";
  found.byId = "/dev/serial/by-id/usb-FTDI-if00-port0";
  found.label = "FTDI FT232R, serial \"A5\"";
  found.latencyTimerMs = 16;
  // The three ways a port can be known: in the list and found, in the list only, and found only.
  // One pointer may be null, but no call passes two nulls.
  all.push_back(ShowPort(&com, &found).record);
  const serial::ComPort none{3, "", "no port", "", false, std::nullopt};
  all.push_back(ShowPort(&none, nullptr).record);
  all.push_back(ShowPort(nullptr, &found).record);
  serial::FoundPort console;
  console.device = "/dev/ttyS0";
  console.label = "system console (on-board serial port)";
  console.console = true;
  all.push_back(ShowPort(nullptr, &console).record);

  all.push_back(ShowLink(Link(session::LinkEvent::Kind::Lost)).record);
  all.push_back(ShowLink(Link(session::LinkEvent::Kind::Back)).record);

  session::LineStats stats;
  stats.Add(Good(12'340));
  stats.Add(Good(15'000));
  stats.Add(Failed(OutcomeKind::Exception));
  stats.Add(Failed(OutcomeKind::NoReply));
  stats.Add(Failed(OutcomeKind::EchoOfRequest));
  // A second exception with code 6 instead of the helper's 2, so that the summary has two
  // different codes to tell apart.
  session::Outcome busy = Failed(OutcomeKind::Exception);
  busy.exceptionCode = 6;
  stats.Add(busy);
  all.push_back(ShowSummary(stats, {"watch", false, 3}).record);
  // Statistics with nothing added: there is no round trip to take a smallest, largest or mean
  // from.
  all.push_back(ShowSummary(session::LineStats(), {"read", true, 1}).record);

  all.push_back(
      ShowFrame(Frame(session::Direction::Out, test_support::kReadInputsRequest, 1)).record);
  session::FrameRecord reply = Frame(session::Direction::In, test_support::kInputsReply, 2);
  reply.request = test_support::kReadInputsRequest;
  reply.roundTrip = microseconds(11'250);
  reply.strayDropped = 2;
  all.push_back(ShowFrame(reply).record);
  // An incoming frame without bytes stands for a reply that did not come. Its request is still
  // set, so the record can be tied to what was asked.
  session::FrameRecord silence = Frame(session::Direction::In, {}, 3);
  silence.request = test_support::kReadInputsRequest;
  silence.outcome = Failed(OutcomeKind::NoReply);
  all.push_back(ShowFrame(silence).record);
  session::FrameRecord link = Link(session::LinkEvent::Kind::Lost).record;
  link.note = "COM1 lost: Input/output error";
  all.push_back(ShowFrame(link).record);
  return all;
}

// What the writer gave before the move to nlohmann-json, record for record.
const char* const kJsonBefore[] = {
#include "record_contract_json.inc"
};
const char* const kCsvBefore[] = {
#include "record_contract_csv.inc"
};

TEST(RecordContract, EveryRecordTypeKeepsItsFieldsOrderAndValues) {
  const std::vector<Record> all = EveryRecord();
  // Both sizes are fatal checks because the loop indexes the two tables by k; a missing entry
  // would otherwise be read past the end.
  ASSERT_EQ(all.size(), std::size(kJsonBefore));
  ASSERT_EQ(all.size(), std::size(kCsvBefore));
  for (size_t k = 0; k < all.size(); ++k) {
    SCOPED_TRACE(kJsonBefore[k]);
    const std::string now = JsonObject(all[k]);
    // ordered_json compares objects in their order, so a moved field fails too.
    EXPECT_EQ(nlohmann::ordered_json::parse(now), nlohmann::ordered_json::parse(kJsonBefore[k]))
        << now;
    // The header is compared with the row as one string, so a renamed or moved column fails even
    // when the row's values look the same.
    EXPECT_EQ(CsvHeader(all[k]) + CsvRow(all[k]), kCsvBefore[k]);
  }
}

}  // namespace
}  // namespace cli
