// Decoding reads only the bytes of the record (and, for a reply, the request
// it answers): a corrupted frame decodes as what it says, never as what was
// expected, and the checksum is judged by the outcome alone.
#include "session/frame_record.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "config/config_commands.h"
#include "modbus/function_codes.h"

namespace session {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kChecksumSize = 2;

int32_t WordAt(const Bytes& b, size_t at) {
  return b[at] << 8 | b[at + 1];
}

bool IsConfigFrame(const Bytes& b) {
  return b.size() >= 2 && b[0] == config::kConfigAddress &&
         (b[1] == config::kSetAddress || b[1] == config::kSetBaud || b[1] == config::kQueryAddress);
}

const char* FunctionName(uint8_t function, bool config) {
  if (config) {
    switch (function) {
      case config::kSetAddress:
        return TOLVANE_NOOP("frame", "set address");
      case config::kSetBaud:
        return TOLVANE_NOOP("frame", "set baud");
      case config::kQueryAddress:
        return TOLVANE_NOOP("frame", "query address");
    }
  }
  switch (function) {
    case modbus::kReadDiscreteInputs:
      return TOLVANE_NOOP("frame", "read discrete inputs");
    case modbus::kReadHoldingRegisters:
      return TOLVANE_NOOP("frame", "read holding registers");
    case modbus::kReadInputRegisters:
      return TOLVANE_NOOP("frame", "read input registers");
    case modbus::kWriteMultipleCoils:
      return TOLVANE_NOOP("frame", "write multiple coils");
    case modbus::kWriteMultipleRegisters:
      return TOLVANE_NOOP("frame", "write multiple registers");
  }
  return TOLVANE_NOOP("frame", "unknown function");
}

// Start and count: the request's bytes 2..5, or a write reply's echo of them.
void DecodeStartCount(const Bytes& b, DecodedFrame& d) {
  if (b.size() < 6) return;
  d.start = WordAt(b, 2);
  d.count = WordAt(b, 4);
}

// The first `count` bits of `data`, least significant bit of each byte first.
void AppendBits(const Bytes& b, size_t from, size_t bytes, int32_t count, DecodedFrame& d) {
  for (int32_t i = 0; i < count && static_cast<size_t>(i / 8) < bytes; ++i)
    d.values.push_back(b[from + i / 8] >> (i % 8) & 1);
}

void AppendRegisters(const Bytes& b, size_t from, size_t bytes, DecodedFrame& d) {
  for (size_t i = 0; i + 1 < bytes; i += 2) d.values.push_back(WordAt(b, from + i));
}

// Bytes from..from+n lie inside the frame before its checksum.
bool DataFits(const Bytes& b, size_t from, size_t n) {
  return b.size() >= kChecksumSize && from + n <= b.size() - kChecksumSize;
}

// The set frames carry the new address or baud code in byte 2; the query
// carries its checksum there, and its answer the module's address.
void DecodeConfig(const Bytes& b, bool reply, DecodedFrame& d) {
  if (b.size() >= 3 && (reply || b[1] != config::kQueryAddress)) d.values.push_back(b[2]);
}

void DecodeRequest(const Bytes& b, DecodedFrame& d) {
  const uint8_t function = b[1];
  DecodeStartCount(b, d);
  if (function != modbus::kWriteMultipleRegisters && function != modbus::kWriteMultipleCoils)
    return;
  if (b.size() < 7 || !d.count) return;
  const size_t n = b[6];
  if (!DataFits(b, 7, n)) return;
  if (function == modbus::kWriteMultipleRegisters)
    AppendRegisters(b, 7, n, d);
  else
    AppendBits(b, 7, n, *d.count, d);
}

void DecodeReply(const Bytes& b, const Bytes& request, DecodedFrame& d) {
  const uint8_t function = b[1];
  if (function == modbus::kWriteMultipleRegisters || function == modbus::kWriteMultipleCoils) {
    DecodeStartCount(b, d);
    return;
  }
  // A read reply carries no start or count: they are the request's.
  if (request.size() >= 2 && request[1] == function) DecodeStartCount(request, d);
  if (b.size() < 3) return;
  const size_t n = b[2];
  if (!DataFits(b, 3, n)) return;
  if (function == modbus::kReadDiscreteInputs)
    AppendBits(b, 3, n, d.count.value_or(static_cast<int32_t>(8 * n)), d);
  else if (function == modbus::kReadHoldingRegisters || function == modbus::kReadInputRegisters)
    AppendRegisters(b, 3, n, d);
}

}  // namespace

const FrameRecord* SentFrame(const std::vector<FrameRecord>& records) {
  const auto out = std::find_if(records.begin(), records.end(), [](const FrameRecord& f) {
    return f.direction == Direction::Out && f.outcome.ok();
  });
  return out == records.end() ? nullptr : &*out;
}

const char* DirectionName(Direction direction) {
  switch (direction) {
    case Direction::Out:
      return "out";
    case Direction::In:
      return "in";
    case Direction::Link:
      return "link";
  }
  return "out";
}

DecodedFrame Decode(const FrameRecord& record) {
  DecodedFrame d;
  const Bytes& b = record.bytes;
  if (b.empty()) return d;
  d.address = b[0];
  if (b.size() < 2) return d;
  const bool reply = record.direction == Direction::In;
  const bool config =
      reply ? IsConfigFrame(record.request) && b[0] == config::kConfigAddress : IsConfigFrame(b);
  const bool exception = !config && (b[1] & modbus::kExceptionBit);
  d.function = exception ? b[1] & ~modbus::kExceptionBit : b[1];
  d.functionName = FunctionName(*d.function, config);
  if (exception) {
    if (b.size() >= 3) d.exceptionCode = b[2];
  } else if (config) {
    DecodeConfig(b, reply, d);
  } else {
    reply ? DecodeReply(b, record.request, d) : DecodeRequest(b, d);
  }
  return d;
}

const char* RecordOutcomeName(const FrameRecord& record) {
  if (record.direction == Direction::Out && record.outcome.ok()) return "sent";
  return OutcomeName(record.outcome.kind);
}

text::Words StrayNoteWords(const FrameRecord& record) {
  if (record.strayDropped == 0) return {};
  const std::string n = std::to_string(record.strayDropped);
  return record.direction == Direction::Out
             ? TOLVANE_WORDS("session", "%1 stray bytes dropped before it").Arg(n)
             : TOLVANE_WORDS("session", "%1 stray bytes after the answer").Arg(n);
}

std::string StrayNote(const FrameRecord& record) {
  return text::English(StrayNoteWords(record));
}

text::Words EchoNoteWords(const FrameRecord& record) {
  const serial::EchoCheck& e = record.echo;
  if (record.direction != Direction::In || e.due == 0) return {};
  const std::string due = std::to_string(e.due);
  if (e.complete()) return TOLVANE_WORDS("session", "%1 echo bytes dropped before it").Arg(due);
  if (e.differed)
    return TOLVANE_WORDS("session",
                         "no echo came back where %1 bytes of it were due: is local echo right "
                         "for this line?")
        .Arg(due);
  return TOLVANE_WORDS("session", "only %1 of the %2 echo bytes came back")
      .Arg(std::to_string(e.dropped))
      .Arg(due);
}

std::string EchoNote(const FrameRecord& record) {
  return text::English(EchoNoteWords(record));
}

std::string HexBytes(const std::vector<uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (uint8_t b : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

namespace {

// `value` in `width` decimal digits at `at`, leading zeros kept.
void PutDigits(char* at, unsigned value, int width) {
  for (int k = width - 1; k >= 0; --k) {
    at[k] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

}  // namespace

// The calendar of <chrono>, not gmtime_r: the same on every system. Written
// digit by digit: a watch stamps every poll, and the format call cost more
// than the rest of the line.
std::string IsoTimeMs(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto ms = floor<milliseconds>(t.time_since_epoch());
  const sys_days day = floor<days>(sys_time<milliseconds>(ms));
  const year_month_day date{day};
  const hh_mm_ss<milliseconds> time{ms - day.time_since_epoch()};
  const int year = static_cast<int>(date.year());
  // Out of a nanosecond clock's reach (1677 to 2262), not of a coarser one's.
  if (year < 0 || year > 9999) {
    char text[96];  // room for any int the format may meet
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", year,
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()),
                  static_cast<int>(time.subseconds().count()));
    return text;
  }
  char text[] = "YYYY-MM-DDTHH:MM:SS.mmmZ";
  PutDigits(text, static_cast<unsigned>(year), 4);
  PutDigits(text + 5, static_cast<unsigned>(date.month()), 2);
  PutDigits(text + 8, static_cast<unsigned>(date.day()), 2);
  PutDigits(text + 11, static_cast<unsigned>(time.hours().count()), 2);
  PutDigits(text + 14, static_cast<unsigned>(time.minutes().count()), 2);
  PutDigits(text + 17, static_cast<unsigned>(time.seconds().count()), 2);
  PutDigits(text + 20, static_cast<unsigned>(time.subseconds().count()), 3);
  return std::string(text, sizeof text - 1);
}

}  // namespace session
