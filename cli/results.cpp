/*
 * Turns what the session reports (polls, writes, frames, link events, counts) and the verdicts of
 * the other commands into a pair: a record of named fields and one line of text. Each function
 * builds both from the same arguments, so the formats tell the same story. Fields with nothing to
 * say are added as null instead of being skipped, which keeps a record's columns the same from row
 * to row. The helpers at the top build the shared parts: outcome fields, unit values, and lists
 * joined by commas.
 */
#include "cli/results.h"

#include <algorithm>
#include <cstdio>

#include "session/outcome.h"
#include "session/poll_log.h"

namespace cli {
namespace {

using session::Outcome;
using session::OutcomeKind;

// Dividing by 1000 and keeping the default three decimals loses nothing: 12345 us becomes 12.345.
Value Ms(std::chrono::microseconds us) {
  return Value::Real(static_cast<double>(us.count()) / 1e3);
}

std::vector<int64_t> Ints(const std::array<int32_t, 4>& values) {
  return {values.begin(), values.end()};
}

// The position indexes the rate table unchecked, so callers must pass a valid one; position 2
// gives 19200.
int RateOf(int position) {
  return std::stoi(session::kRateTexts[static_cast<size_t>(position)]);
}

// The fields every register exchange shares, after its own; `detail` in
// place of the outcome's own words when given.
void AddOutcome(Record& r, const Outcome& o, const std::string& detail = {}) {
  // All four fields are added whatever the outcome. The round trip is null unless the exchange
  // succeeded, and the exception code is null unless the outcome is an exception, so a 0 is never
  // shown for something that was not measured.
  r.Add("outcome", Value::Text(session::OutcomeName(o.kind)))
      .Add("detail", Value::Text(detail.empty() ? session::OutcomeText(o) : detail))
      .Add("round_trip_ms", o.ok() ? Ms(o.roundTrip) : Value::Null())
      .Add("exception_code",
           o.kind == OutcomeKind::Exception ? Value::Int(o.exceptionCode) : Value::Null());
}

// Each value is right-aligned in six columns, so successive lines align for anything up to 65535.
// Even four of the widest 32-bit values, 11 characters each with three blanks between, make 47
// characters and fit the buffer.
std::string ValuesText(const std::array<int32_t, 4>& values) {
  char text[64];
  std::snprintf(text, sizeof text, "%6d %6d %6d %6d", values[0], values[1], values[2], values[3]);
  return text;
}

// The first of the side's four channels among the eight maps.
size_t FirstChannel(session::Side side) {
  // Inputs use maps 0 to 3 and outputs maps 4 to 7.
  return side == session::Side::Input ? 0 : 4;
}

// [{"value":12.0,"unit":"mA"}, null, ...]: in JSON only (see results.h).
Value ValuesInUnits(const std::array<int32_t, 4>& values, const text::ChannelMaps& maps,
                    size_t first) {
  // A channel without a map still takes its place as null, so the index in the list stays the
  // channel's index within its side.
  std::vector<Value> list;
  for (size_t k = 0; k < 4; ++k) {
    const std::optional<text::UnitMap>& map = maps[first + k];
    list.push_back(
        map ? Value::Object({{"value", Value::Real(text::ToUnits(*map, values[k]), map->decimals)},
                             {"unit", Value::Text(map->unit)}})
            : Value::Null());
  }
  return Value::List(std::move(list));
}

// "  12.00 mA   8.00 mA  -  -": after the raw values on a text line.
std::string UnitsText(const std::array<int32_t, 4>& values, const text::ChannelMaps& maps,
                      size_t first) {
  std::string text;
  for (size_t k = 0; k < 4; ++k) {
    const std::optional<text::UnitMap>& map = maps[first + k];
    // The dash holds the place of a channel without a map, so the entries after it can still be
    // matched to their channels.
    text += "  " + (map ? text::UnitsText(*map, values[k]) : std::string("-"));
  }
  return text;
}

// Empty parts leave no stray comma: "", "2 short" and "1 cancelled" give "2 short, 1 cancelled".
std::string Join(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& p : parts)
    if (!p.empty()) out += (out.empty() ? "" : ", ") + p;
  return out;
}

// Zero gives an empty string, which Join then drops; this is how counts of nothing stay out of the
// summary line.
std::string Count(uint64_t n, const char* what) {
  return n == 0 ? std::string() : std::to_string(n) + " " + what;
}

// One object for each entry in the counts, and an empty list when there are none, so the field is
// a list in either case.
Value ExceptionsByCode(const session::LineCounts& c) {
  std::vector<Value> list;
  for (const auto& [code, n] : c.exceptionsByCode)
    list.push_back(Value::Object({{"code", Value::Int(code)},
                                  {"name", Value::Text(session::ExceptionName(code))},
                                  {"count", Value::Int(static_cast<int64_t>(n))}}));
  return Value::List(std::move(list));
}

// Nested in JSON, so CSV leaves it out also while it is null.
Value RoundTrips(const session::LineStats& stats) {
  const std::optional<session::RoundTripFigures> f = stats.RoundTrips();
  if (!f) return Value::JsonOnly(Value::Null());
  return Value::Object({{"min", Value::Real(f->minMs)},
                        {"median", Value::Real(f->medianMs)},
                        {"p95", Value::Real(f->p95Ms)},
                        {"max", Value::Real(f->maxMs)}});
}

// Only the parts the decoder filled in are named, so a request for four registers from 0 adds "
// start 0 count 4" after the function's name, and an exception adds its code.
std::string FrameWhat(const session::DecodedFrame& d) {
  std::string text = d.functionName;
  if (d.start) text += " start " + std::to_string(*d.start);
  if (d.count) text += " count " + std::to_string(*d.count);
  if (d.exceptionCode) text += " code " + std::to_string(*d.exceptionCode);
  if (!d.values.empty()) {
    text += " values";
    for (int32_t v : d.values) text += " " + std::to_string(v);
  }
  return text;
}

}  // namespace

// These words go into the records' outcome field, where scripts may compare them. A reply that is
// not an answer takes the name of its own outcome, which tells a script more than one common word
// would. The return after the switch serves only a value outside the enumeration.
const char* VerdictName(const Verdict& v) {
  switch (v.kind) {
    case VerdictKind::Good:
      return "good";
    case VerdictKind::Mismatch:
      return "mismatch";
    case VerdictKind::NoReply:
      return "no_reply";
    case VerdictKind::NotAnAnswer:
      return session::OutcomeName(v.reply);
    case VerdictKind::PortError:
      return "port_error";
    case VerdictKind::Cancelled:
      return "cancelled";
  }
  return "port_error";
}

Shown ShowPoll(const session::PollResult& poll, const std::string& port, uint8_t address,
               const text::ChannelMaps* maps) {
  // The side decides the function code recorded below: 4 for the inputs, 3 for the outputs.
  const bool ai = poll.side == session::Side::Input;
  const bool ok = poll.outcome.ok();
  Record r{"poll", {}};
  r.Add("time", Value::Text(session::IsoTimeMs(session::PollTime(poll))))
      .Add("port", Value::Text(port))
      .Add("address", Value::Int(address))
      .Add("side", Value::Text(session::SideName(poll.side)))
      .Add("function", Value::Int(ai ? 4 : 3))
      .Add("values", ok ? Value::Ints(Ints(poll.values)) : Value::Null());
  // The field exists only when a profile gave maps. On a failed poll it is a null marked for JSON
  // only: a plain null would count as a CSV column, while the list of a good poll does not, and
  // the rows would differ in length.
  if (maps)
    r.Add("values_eu", ok ? ValuesInUnits(poll.values, *maps, FirstChannel(poll.side))
                          : Value::JsonOnly(Value::Null()));
  AddOutcome(r, poll.outcome);
  // A failed poll shows its outcome in place of the numbers, and no units, as its values were not
  // read.
  std::string text = std::string(session::SideName(poll.side)) + " " +
                     (ok ? ValuesText(poll.values) : session::OutcomeText(poll.outcome));
  if (maps && ok) text += UnitsText(poll.values, *maps, FirstChannel(poll.side));
  return {std::move(r), text};
}

Shown ShowWrite(const session::WriteResult& write, const std::string& port, uint8_t address,
                const std::array<int32_t, 4>& values, const text::ChannelMaps* maps) {
  // The time is that of the last recorded frame; a write that ended before any frame was recorded
  // takes the present time.
  const auto time =
      write.frames.empty() ? std::chrono::system_clock::now() : write.frames.back().wall;
  // What the registers hold once written, as a read shows them: -1 and
  // &HFFFF both go out as FFFF and read back as 65535.
  std::array<int32_t, 4> registers{};
  // Everything below uses these masked values, the units too, so a map is given 65535 and not -1.
  for (size_t k = 0; k < values.size(); ++k) registers[k] = values[k] & 0xFFFF;
  // An outgoing record counts only if its own outcome is good; one that failed to go out does not
  // make the values doubtful.
  const bool frameOut =
      std::any_of(write.frames.begin(), write.frames.end(), [](const session::FrameRecord& f) {
        return f.direction == session::Direction::Out && f.outcome.ok();
      });
  // Only a cancelled write with its frame already out is doubtful: the module may have acted on it
  // though no answer was awaited to the end. Cancelled before that, it is reported as not written.
  const bool cutAfterSending = write.outcome.kind == OutcomeKind::Cancelled && frameOut;
  const std::string cut =
      cutAfterSending ? "interrupted after the frame went out: the module may have taken the values"
                      : "";
  Record r{"write", {}};
  r.Add("time", Value::Text(session::IsoTimeMs(time)))
      .Add("port", Value::Text(port))
      .Add("address", Value::Int(address))
      .Add("values", Value::Ints(Ints(registers)));
  // 4 is the first output channel among the eight maps, as a write concerns outputs only.
  if (maps) r.Add("values_eu", ValuesInUnits(registers, *maps, 4));
  // An empty `cut` makes AddOutcome fall back to the outcome's own words.
  AddOutcome(r, write.outcome, cut);
  const std::string units = maps ? UnitsText(registers, *maps, 4) : "";
  std::string text = write.outcome.ok() ? "AO " + ValuesText(registers) + units + " written"
                                        : "AO not written: " + session::OutcomeText(write.outcome);
  // Replaces the "not written" line chosen above, which would claim too much once the frame is
  // out.
  if (cutAfterSending) text = "AO " + ValuesText(registers) + units + " may be written: " + cut;
  return {std::move(r), text};
}

// The text line is the verdict's detail alone, so whoever makes the verdict must word it for a
// reader. A missing read-back becomes null, not 0.
Shown ShowSetAddress(const Context& c, uint8_t newAddress, std::optional<uint8_t> readBack,
                     const Verdict& v) {
  Record r{"set_address", {}};
  r.Add("time", Value::Text(session::IsoTimeMs(c.time)))
      .Add("port", Value::Text(c.port))
      .Add("new_address", Value::Int(newAddress))
      .Add("read_back", Value::Maybe(readBack))
      .Add("outcome", Value::Text(VerdictName(v)))
      .Add("detail", Value::Text(v.detail));
  return {std::move(r), v.detail};
}

// The record carries the rate itself and not its position in the table, so position 2 is written
// as 19200.
Shown ShowSetBaud(const Context& c, int position, std::optional<uint8_t> readBack,
                  const Verdict& v) {
  Record r{"set_baud", {}};
  r.Add("time", Value::Text(session::IsoTimeMs(c.time)))
      .Add("port", Value::Text(c.port))
      .Add("baud", Value::Int(RateOf(position)))
      .Add("read_back", Value::Maybe(readBack))
      .Add("outcome", Value::Text(VerdictName(v)))
      .Add("detail", Value::Text(v.detail));
  return {std::move(r), v.detail};
}

// `found` follows the rate position alone, and the address may still be null beside it. The rate
// is looked up only when there is a position, as the table has no entry for "none".
Shown ShowScan(const Context& c, std::optional<int> position, std::optional<uint8_t> address,
               const Verdict& v) {
  Record r{"scan", {}};
  r.Add("time", Value::Text(session::IsoTimeMs(c.time)))
      .Add("port", Value::Text(c.port))
      .Add("found", Value::Bool(position.has_value()))
      .Add("baud", position ? Value::Int(RateOf(*position)) : Value::Null())
      .Add("address", Value::Maybe(address))
      .Add("outcome", Value::Text(VerdictName(v)))
      .Add("detail", Value::Text(v.detail));
  return {std::move(r), v.detail};
}

// The time waited is written as a whole number of milliseconds, unlike the round trips, which
// carry three decimals.
Shown ShowWait(const Context& c, int position, std::optional<uint8_t> address, int64_t queries,
               std::chrono::milliseconds waited, const Verdict& v) {
  Record r{"wait", {}};
  r.Add("time", Value::Text(session::IsoTimeMs(c.time)))
      .Add("port", Value::Text(c.port))
      .Add("baud", Value::Int(RateOf(position)))
      .Add("address", Value::Maybe(address))
      .Add("queries", Value::Int(queries))
      .Add("waited_ms", Value::Int(waited.count()))
      .Add("outcome", Value::Text(VerdictName(v)))
      .Add("detail", Value::Text(v.detail));
  return {std::move(r), v.detail};
}

// At least one of the two pointers must be set: where one is null the other is read without a
// check. With both set, the device comes from `com`, while the label, the console flag and the
// latency come from `found`.
Shown ShowPort(const serial::ComPort* com, const serial::FoundPort* found, size_t deviceWidth) {
  const std::string name = com ? "COM" + std::to_string(com->number) : "";
  const std::string device = com ? com->device : found->device;
  const std::string byId = found ? found->byId : "";
  const std::string label = found ? found->label : com->label;
  const bool console = found ? found->console : com->console;
  const std::optional<int> latency = found ? found->latencyTimerMs : com->latencyTimerMs;
  // A port with no device ("no port") or no by-id name has null there.
  const auto textOrNull = [](const std::string& s) {
    return s.empty() ? Value::Null() : Value::Text(s);
  };
  Record r{"port", {}};
  r.Add("com", com ? Value::Text(name) : Value::Null())
      .Add("device", textOrNull(device))
      .Add("by_id", textOrNull(byId))
      .Add("label", Value::Text(label))
      .Add("console", Value::Bool(console))
      .Add("latency_timer_ms", Value::Maybe(latency));
  const std::string shownDevice = device.empty() ? "-" : device;
  std::string text = (com ? name : "-");
  text.resize(5, ' ');
  text += ' ' + shownDevice;
  // Pads the device column so the labels line up: five columns for the name, one blank, then at
  // least 14 for the device. With a deviceWidth of 10 the text is filled to 20 characters, with 18
  // to 24. Taking the larger of that and the present size keeps a longer device from being cut.
  text.resize(std::max(text.size(), 6 + std::max<size_t>(deviceWidth, 14)), ' ');
  text += ' ' + label + (byId.empty() ? "" : "  " + byId);
  const std::string slow = serial::LatencyText(
      latency, "--low-latency sets 1 ms for a run; the udev rule in the README keeps it");
  // The latency remark is added only when LatencyText has something to say.
  if (!slow.empty()) text += "  (" + slow + ")";
  return {std::move(r), text};
}

// The time away is known only once the port is back, so it is null for other events. The same
// sentence serves as the record's detail and as the text line.
Shown ShowLink(const session::LinkEvent& event) {
  const bool back = event.kind == session::LinkEvent::Kind::Back;
  const std::string detail = session::LinkEventText(event);
  Record r{"link", {}};
  r.Add("time", Value::Text(session::IsoTimeMs(event.record.wall)))
      .Add("port", Value::Text(event.portName))
      .Add("device", Value::Text(event.device))
      .Add("event", Value::Text(session::LinkEventName(event.kind)))
      .Add("reopen_as", Value::Text(event.reopenAs))
      .Add("away_ms", back ? Value::Int(event.away.count()) : Value::Null())
      .Add("detail", Value::Text(detail));
  return {std::move(r), detail};
}

Shown ShowSummary(const session::LineStats& stats, const RunEnd& end) {
  const session::LineCounts& c = stats.Counts();
  // The counts are unsigned while a Value holds a signed 64-bit number, hence the cast.
  const auto n = [](uint64_t v) { return Value::Int(static_cast<int64_t>(v)); };
  Record r{"summary", {}};
  r.Add("command", Value::Text(end.command))
      .Add("requests", n(c.requests))
      .Add("good", n(c.good))
      .Add("no_reply", n(c.noReply))
      .Add("short_reply", n(c.shortReply))
      .Add("bad_checksum", n(c.badChecksum))
      .Add("other_address", n(c.otherAddress))
      .Add("wrong_function", n(c.wrongFunction))
      .Add("bad_echo", n(c.badEcho))
      .Add("echo_of_request", n(c.echoOfRequest))
      .Add("not_address_answer", n(c.notAddressAnswer))
      .Add("exceptions", n(c.exceptions))
      .Add("exceptions_by_code", ExceptionsByCode(c))
      .Add("port_errors", n(c.portErrors))
      .Add("cancelled", n(c.cancelled))
      .Add("echoes_dropped", n(c.echoesDropped))
      .Add("echoes_missing", n(c.echoesMissing))
      .Add("loss_percent", Value::Real(stats.LossPercent()))
      .Add("round_trip_ms", RoundTrips(stats))
      .Add("interrupted", Value::Bool(end.interrupted))
      .Add("exit_code", Value::Int(end.exitCode));

  // Builds one piece per exception code, each pass joining the new piece to those before it: one
  // exception 2 and four exceptions 3 give "1 exception 2, 4 exception 3". The temporary string
  // behind c_str() lives to the end of the full statement, so the pointer stays valid inside
  // Count.
  std::string exceptions;
  for (const auto& [code, count] : c.exceptionsByCode)
    exceptions = Join({exceptions, Count(count, ("exception " + std::to_string(code)).c_str())});
  std::string text = end.command + ": " + std::to_string(c.requests) + " requests, " +
                     std::to_string(c.good) + " good";
  // Kinds that did not occur leave no words, so when nothing failed the line goes from the good
  // count straight to the echoes, if there are any, and the loss.
  const std::string failures =
      Join({Count(c.noReply, "no reply"), Count(c.shortReply, "short"),
            Count(c.badChecksum, "bad checksum"), Count(c.otherAddress, "other address"),
            Count(c.wrongFunction, "wrong function"), Count(c.badEcho, "bad echo"),
            Count(c.echoOfRequest,
                  c.echoOfRequest == 1 ? "echo of the request" : "echoes of the request"),
            Count(c.notAddressAnswer, "not an address answer"), exceptions,
            Count(c.portErrors, "port error"), Count(c.cancelled, "cancelled")});
  if (!failures.empty()) text += ", " + failures;
  const std::string echoes =
      Join({Count(c.echoesDropped, "echoes dropped"), Count(c.echoesMissing, "echoes missing")});
  if (!echoes.empty()) text += " (" + echoes + ")";
  char loss[48];
  std::snprintf(loss, sizeof loss, "; loss %.2f %%", stats.LossPercent());
  text += loss;
  // Without figures the round-trip part is left out, just as the record has null there.
  if (const std::optional<session::RoundTripFigures> f = stats.RoundTrips()) {
    char rt[128];
    std::snprintf(rt, sizeof rt, "; round trip min %.1f / median %.1f / p95 %.1f / max %.1f ms",
                  f->minMs, f->medianMs, f->p95Ms, f->maxMs);
    text += rt;
  }
  if (end.interrupted) text += "; interrupted";
  return {std::move(r), text};
}

// One record serves three directions: out, in, and link for events of the port itself. Fields that
// the decoder could not fill are null, but `values` is an empty list.
Shown ShowFrame(const session::FrameRecord& frame) {
  const bool out = frame.direction == session::Direction::Out;
  const bool link = frame.direction == session::Direction::Link;
  const session::DecodedFrame d = session::Decode(frame);
  const bool sent = out && frame.outcome.ok();
  const std::string outcome = session::RecordOutcomeName(frame);
  std::string detail;
  // A frame that went out well needs no words about its outcome, so its detail is empty unless
  // stray bytes were dropped. A link record is explained by its note, not by an outcome.
  if (!sent) detail = link ? text::English(frame.note) : session::OutcomeText(frame.outcome);
  // The note on stray bytes stands first for an outgoing frame and after the outcome for the
  // others. Echo notes are added only to records that are not outgoing.
  detail = out ? Join({session::StrayNote(frame), detail})
               : Join({detail, session::StrayNote(frame), session::EchoNote(frame)});
  std::vector<int64_t> values(d.values.begin(), d.values.end());

  Record r{"frame", {}};
  r.Add("seq", Value::Int(static_cast<int64_t>(frame.sequence)))
      .Add("time", Value::Text(session::IsoTimeMs(frame.wall)))
      .Add("direction", Value::Text(session::DirectionName(frame.direction)))
      .Add("bytes", Value::Text(session::HexBytes(frame.bytes)))
      .Add("length", Value::Int(static_cast<int64_t>(frame.bytes.size())))
      .Add("address", Value::Maybe(d.address))
      .Add("function", Value::Maybe(d.function))
      .Add("function_name", Value::Text(d.functionName))
      .Add("start", Value::Maybe(d.start))
      .Add("count", Value::Maybe(d.count))
      .Add("values", Value::Ints(values))
      .Add("exception_code", Value::Maybe(d.exceptionCode))
      .Add("outcome", Value::Text(outcome))
      .Add("detail", Value::Text(detail))
      .Add("round_trip_ms",
           frame.direction == session::Direction::In ? Ms(frame.roundTrip) : Value::Null())
      .Add("gap_ms", Ms(frame.gap))
      .Add("stray_dropped", Value::Int(static_cast<int64_t>(frame.strayDropped)))
      .Add("echo_dropped", Value::Int(static_cast<int64_t>(frame.echo.dropped)));

  // The link test comes first, as a link record would otherwise be shown as silence when it has no
  // bytes.
  const std::string hex = link                  ? "(the port)"
                          : frame.bytes.empty() ? "(silence)"
                                                : session::HexBytes(frame.bytes);
  // "in" has an extra blank so that its bytes start in the same column as those of "out".
  std::string text = session::IsoTimeMs(frame.wall) +
                     (out    ? " out "
                      : link ? " link "
                             : " in  ") +
                     hex;
  const std::string what = FrameWhat(d);
  if (!what.empty()) text += " | " + what;
  // With no detail the short outcome name is shown instead, so a frame sent without remarks still
  // states how it ended.
  text += " | " + (detail.empty() ? outcome : detail);
  return {std::move(r), text};
}

}  // namespace cli
