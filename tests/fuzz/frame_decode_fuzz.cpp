// Arbitrary bytes as a frame that crossed the line, decoded for the trace and
// the line monitor, and written out as hex.
//
// What must hold for every input, besides running without a sanitizer report:
// - a frame decodes as what its own bytes say: its first byte is the address,
//   its second the function (without the exception bit), an exception's third
//   its code, and a read reply's or a register write's values are exactly the
//   data words it carries, and none when its byte count overruns the frame;
// - registers are 16-bit, bits are 0 or 1, and no more values come out than
//   the frame has bits;
// - the request a reply answers only adds its start and count to a read;
// - the hex text has three characters a byte (less the last blank) and reads
//   back as the same bytes.
//
// Input: a flags byte (bit 0: a reply), a length byte and that many bytes of
// the request a reply answers, then the frame.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "byte_reader.h"
#include "fuzz_check.h"
#include "modbus/function_codes.h"
#include "session/frame_record.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<int32_t> WordsOf(const Bytes& b, size_t from, size_t bytes) {
  std::vector<int32_t> words;
  for (size_t i = 0; 2 * i + 1 < bytes; ++i)
    words.push_back(b[from + 2 * i] * 256 + b[from + 2 * i + 1]);
  return words;
}

// The data words of a frame whose byte count sits at `countAt`, the data
// right after it and the two checksum bytes after the data; none when the
// count overruns the frame.
std::vector<int32_t> CarriedWords(const Bytes& b, size_t countAt) {
  if (b.size() <= countAt) return {};
  const size_t n = b[countAt];
  if (countAt + 1 + n + 2 > b.size()) return {};
  return WordsOf(b, countAt + 1, n);
}

bool IsConfigRequest(const Bytes& b) {
  return b.size() >= 2 && b[0] == 0xFF && (b[1] == 0x1F || b[1] == 0x21 || b[1] == 0x22);
}

void CheckHex(const Bytes& b) {
  const std::string hex = session::HexBytes(b);
  FUZZ_CHECK(hex.size() == (b.empty() ? 0 : 3 * b.size() - 1));
  Bytes back;
  for (size_t i = 0; i < hex.size(); i += 3)
    back.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  FUZZ_CHECK(back == b);
}

void CheckModbusFrame(const Bytes& b, bool reply, const session::DecodedFrame& d) {
  const uint8_t function = b[1];
  if (function & modbus::kExceptionBit) {
    FUZZ_CHECK(*d.function == (function & 0x7F));
    FUZZ_CHECK(d.exceptionCode.has_value() == (b.size() >= 3));
    if (d.exceptionCode) FUZZ_CHECK(*d.exceptionCode == b[2]);
    FUZZ_CHECK(d.values.empty() && !d.start && !d.count);
    return;
  }
  FUZZ_CHECK(*d.function == function && !d.exceptionCode);
  const bool registersRead =
      function == modbus::kReadHoldingRegisters || function == modbus::kReadInputRegisters;
  if (reply && registersRead) FUZZ_CHECK(d.values == CarriedWords(b, 2));
  if (!reply && function == modbus::kWriteMultipleRegisters && b.size() >= 7)
    FUZZ_CHECK(d.values == CarriedWords(b, 6));
  if (!reply && b.size() >= 6) {
    FUZZ_CHECK(d.start && *d.start == b[2] * 256 + b[3]);
    FUZZ_CHECK(d.count && *d.count == b[4] * 256 + b[5]);
  }
  if (!reply && b.size() < 6) FUZZ_CHECK(!d.start && !d.count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ByteReader in(data, size);
  session::FrameRecord record;
  record.direction = (in.Byte() & 1) ? session::Direction::In : session::Direction::Out;
  const bool reply = record.direction == session::Direction::In;
  record.request = in.Run(in.Byte());
  record.bytes = in.Run(size);
  const Bytes& b = record.bytes;

  const session::DecodedFrame d = session::Decode(record);
  CheckHex(b);
  FUZZ_CHECK(d.values.size() <= 8 * b.size());
  for (int32_t v : d.values) FUZZ_CHECK(v >= 0 && v <= 0xFFFF);
  if (b.empty()) {
    FUZZ_CHECK(!d.address && !d.function && d.values.empty() && !d.exceptionCode);
    return 0;
  }
  FUZZ_CHECK(d.address && *d.address == b[0]);
  FUZZ_CHECK(d.function.has_value() == (b.size() >= 2));
  if (b.size() < 2) return 0;
  const bool config = reply ? IsConfigRequest(record.request) && b[0] == 0xFF : IsConfigRequest(b);
  if (config) {
    FUZZ_CHECK(*d.function == b[1] && !d.exceptionCode && !d.start);
    FUZZ_CHECK(d.values.size() <= 1);
  } else {
    CheckModbusFrame(b, reply, d);
  }

  // Without the request, a reply loses its start and count and nothing else.
  if (reply && !record.request.empty()) {
    session::FrameRecord alone = record;
    alone.request.clear();
    const session::DecodedFrame a = session::Decode(alone);
    if (!config) {
      FUZZ_CHECK(a.address == d.address && a.function == d.function);
      FUZZ_CHECK(a.exceptionCode == d.exceptionCode);
    }
    if (!config && !d.count) FUZZ_CHECK(a.values == d.values);
  }
  return 0;
}
