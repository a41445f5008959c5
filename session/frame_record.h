// One record per frame that crossed the line (or per silence where a reply
// was due), filled by the session and read by the trace, the monitor, the
// CSV log and the statistics. Nothing else formats frames.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "serial/port_control.h"
#include "session/outcome.h"

namespace session {

// Link: no frame, but the port itself was lost or came back (its note says
// which); so the monitor and the trace show it where it happened.
enum class Direction { Out, In, Link };

struct FrameRecord {
  uint64_t sequence = 0;  // counts every record of the session from 1
  Direction direction = Direction::Out;
  std::chrono::steady_clock::time_point monotonic{};
  std::chrono::system_clock::time_point wall{};
  std::vector<uint8_t> bytes;  // exactly as sent or taken off the line; In and empty: silence
  // Out: stray bytes thrown away just before this request was sent. In:
  // bytes that came after the answer to an address query, taken off the
  // line with it and no part of it.
  size_t strayDropped = 0;
  // In, with the port's echo option: the request's echo, taken off the line
  // before these bytes and not among them.
  serial::EchoCheck echo;
  // In: from the request's last byte sent to this record; Out: zero.
  std::chrono::microseconds roundTrip{0};
  std::chrono::microseconds gap{0};  // since the previous record; zero for the first
  // In: the class of the reply. Out: Good when sent, PortError when the
  // send failed.
  Outcome outcome;
  // In: the request this answers (its bytes), so that a reply decodes
  // against what was asked.
  std::vector<uint8_t> request;
  // Link: what happened to the port, for people.
  text::Words note;
};

// What a frame says, decoded from its bytes alone (the request for a reply).
struct DecodedFrame {
  std::optional<uint8_t> address;
  std::optional<uint8_t> function;
  std::string functionName;  // "read holding registers", "set address", "query address", ...
  std::optional<int32_t> start;
  std::optional<int32_t> count;
  std::vector<int32_t>
      values;  // registers (unsigned 16-bit), coil/input bits as 0/1, new address, baud code
  std::optional<uint8_t> exceptionCode;
};

DecodedFrame Decode(const FrameRecord& record);
// The record's outcome as a machine name: "sent" for a request that went
// out, otherwise OutcomeName.
const char* RecordOutcomeName(const FrameRecord& record);
// What the stray bytes of a record were, for people: "3 stray bytes dropped
// before it" (Out), "2 stray bytes after the answer" (In); empty without any.
std::string StrayNote(const FrameRecord& record);
text::Words StrayNoteWords(const FrameRecord& record);
// What became of the echo the port's echo option waited for, for people:
// "8 echo bytes dropped before it", "only 3 of the 8 echo bytes came back",
// "no echo came back: ..." ; empty without the option.
std::string EchoNote(const FrameRecord& record);
text::Words EchoNoteWords(const FrameRecord& record);
// "out", "in" or "link".
const char* DirectionName(Direction direction);
// The request among `records` that went out whole, or null: once it did, the
// module may have acted on it whatever became of its reply.
const FrameRecord* SentFrame(const std::vector<FrameRecord>& records);
// "01 03 00 00 00 05 85 C9": upper-case pairs, one blank between.
std::string HexBytes(const std::vector<uint8_t>& bytes);
// ISO-8601 UTC with milliseconds: "2026-12-22T06:40:12.345Z".
std::string IsoTimeMs(std::chrono::system_clock::time_point t);

}  // namespace session
