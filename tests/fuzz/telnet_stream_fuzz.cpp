// Arbitrary bytes from a device server through the telnet stream parser of
// the RFC 2217 link. The first byte chooses where the stream is cut into reads.
//
// What must hold for every input, besides running without a sanitizer report:
// - cutting the stream anywhere gives the same data and commands as one read;
// - no more data comes out than went in, and every command's data position
//   lies within the data, in order;
// - a subnegotiation payload never exceeds the parser's bound;
// - the data, escaped again, parses back to itself with no command;
// - each whole subnegotiation, built again, parses back to itself.
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_check.h"
#include "serial/telnet_stream.h"

namespace {

using serial::telnet::Command;
using serial::telnet::StreamParser;

struct Parsed {
  std::vector<uint8_t> data;
  std::vector<Command> commands;
};

Parsed ParseInReads(std::span<const uint8_t> stream, uint8_t cut) {
  Parsed out;
  StreamParser parser;
  size_t at = 0;
  size_t step = 0;
  while (at < stream.size()) {
    const size_t n = std::min(stream.size() - at, 1 + (cut + step++ * 7) % 5);
    parser.Feed(stream.subspan(at, n), out.data, out.commands);
    at += n;
  }
  return out;
}

Parsed ParseWhole(std::span<const uint8_t> stream) {
  Parsed out;
  StreamParser parser;
  parser.Feed(stream, out.data, out.commands);
  return out;
}

void CheckShape(const Parsed& p, size_t inputSize) {
  FUZZ_CHECK(p.data.size() <= inputSize);
  size_t last = 0;
  for (const Command& c : p.commands) {
    FUZZ_CHECK(c.dataAt >= last && c.dataAt <= p.data.size());
    last = c.dataAt;
    FUZZ_CHECK(c.payload.size() <= serial::telnet::kMaxSubnegotiation);
  }
}

void CheckRebuilt(const Parsed& p) {
  const Parsed data = ParseWhole(serial::telnet::EscapeData(p.data));
  FUZZ_CHECK(data.data == p.data);
  FUZZ_CHECK(data.commands.empty());
  for (const Command& c : p.commands) {
    if (c.verb != serial::telnet::kSb || c.truncated) continue;
    const Parsed again = ParseWhole(serial::telnet::Subnegotiation(c.option, c.payload));
    FUZZ_CHECK(again.data.empty());
    FUZZ_CHECK(again.commands.size() == 1);
    FUZZ_CHECK(again.commands[0].option == c.option);
    FUZZ_CHECK(again.commands[0].payload == c.payload);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const uint8_t> stream(data + 1, size - 1);
  const Parsed whole = ParseWhole(stream);
  const Parsed cut = ParseInReads(stream, data[0]);
  FUZZ_CHECK(cut.data == whole.data);
  FUZZ_CHECK(cut.commands == whole.commands);
  CheckShape(whole, stream.size());
  CheckRebuilt(whole);
  return 0;
}
