// What each result of kelmctl says: its record (the JSON and CSV contract)
// and its line for people. The field names here are documented in the
// README; changing one breaks the scripts that read them.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "cli/record.h"
#include "serial/discovery.h"
#include "session/frame_record.h"
#include "session/line_observer.h"
#include "session/line_stats.h"
#include "session/session.h"
#include "text/unit_map.h"

namespace cli {

// A result and the line a person reads for it.
struct Shown {
  Record record;
  std::string text;
};

// Where a result came from: the port as opened and the time it ended.
struct Context {
  std::string port;
  std::chrono::system_clock::time_point time;
};

// With `maps` (a profile) the values in units too: JSON `values_eu` after
// `values`, four {"value", "unit"} or null for a channel without a map;
// the text line ends in the four as "12.00 mA" ("-" without a map). CSV
// leaves values_eu out: a poll's CSV is the poll log's line, with its own
// unit columns.
Shown ShowPoll(const session::PollResult& poll, const std::string& port, uint8_t address,
               const text::ChannelMaps* maps = nullptr);
Shown ShowWrite(const session::WriteResult& write, const std::string& port, uint8_t address,
                const std::array<int32_t, 4>& values, const text::ChannelMaps* maps = nullptr);

// How set-address, set-baud, scan and wait end.
enum class VerdictKind {
  Good,
  Mismatch,  // set-address, set-baud: the module read back something else
  NoReply,
  NotAnAnswer,  // bytes came back that were no answer: `reply` says what they were
  PortError,
  Cancelled,
};

struct Verdict {
  VerdictKind kind = VerdictKind::Good;
  std::string detail;
  // NotAnAnswer: ShortReply, BadChecksum, NotAddressAnswer or EchoOfRequest.
  session::OutcomeKind reply = session::OutcomeKind::NoReply;
};
// "good", "mismatch", "no_reply", "port_error", "cancelled", and for bytes
// that were no answer what they were ("short_reply", "bad_checksum",
// "not_address_answer", "echo_of_request").
const char* VerdictName(const Verdict& v);

Shown ShowSetAddress(const Context& c, uint8_t newAddress, std::optional<uint8_t> readBack,
                     const Verdict& v);
Shown ShowSetBaud(const Context& c, int position, std::optional<uint8_t> readBack,
                  const Verdict& v);
Shown ShowScan(const Context& c, std::optional<int> position, std::optional<uint8_t> address,
               const Verdict& v);
Shown ShowWait(const Context& c, int position, std::optional<uint8_t> address, int64_t queries,
               std::chrono::milliseconds waited, const Verdict& v);
// `deviceWidth`: the device column's width in the text, at least 14.
Shown ShowPort(const serial::ComPort* com, const serial::FoundPort* found, size_t deviceWidth = 0);
// The port lost or back during a watch (type "link"): time, port, device,
// event ("port_lost"/"port_back"), reopen_as, away_ms, detail.
Shown ShowLink(const session::LinkEvent& event);

struct RunEnd {
  std::string command;
  bool interrupted = false;
  int exitCode = 0;
};
Shown ShowSummary(const session::LineStats& stats, const RunEnd& end);

// One frame of the trace: time, direction, hex, what it was, outcome.
Shown ShowFrame(const session::FrameRecord& frame);

}  // namespace cli
