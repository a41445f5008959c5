/*
 * Plays the module's side of the line: once attached, it answers frames from its two register
 * tables. Answer drops a request that is short, misaddressed, out of range or fails its checksum,
 * then hands reads and writes to their helpers. An empty reply stands for silence; no exception
 * frame is built.
 */
#include "fake_module.h"

#include <utility>

namespace window_test {
namespace {

int Field(std::span<const uint8_t> frame, size_t at) {
  return frame[at] << 8 | frame[at + 1];
}

void Put16(std::vector<uint8_t>& out, int v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v & 0xFF));
}

}  // namespace

void FakeModule::Attach(serial::FakeLine& line) {
  line.peer = [this](std::span<const uint8_t> frame, serial::FakeLine& l) {
    const std::vector<uint8_t> reply = Answer(frame);
    l.Inject(reply);
  };
}

std::vector<uint8_t> FakeModule::Answer(std::span<const uint8_t> request) {
  // Eight bytes hold address, function, start, count and checksum, so the fields read below lie
  // within the frame.
  if (mode == Mode::Silent || request.size() < 8 || request[0] != address) return {};
  if (!modbus::FrameChecksumMatches(crc_, request, request.size())) return {};
  const int start = Field(request, 2);
  const int count = Field(request, 4);
  if (start + count > static_cast<int>(holding.size())) return {};
  std::vector<uint8_t> reply;
  if (request[1] == 3 || request[1] == 4) reply = ReadReply(request[1], start, count);
  if (request[1] == 16) reply = WriteReply(request, start, count);
  // A write has already changed the registers by now; only its reply is spoilt.
  if (!reply.empty() && mode == Mode::BadChecksum) reply.back() ^= 0xFF;
  return reply;
}

std::vector<uint8_t> FakeModule::ReadReply(uint8_t function, int start, int count) {
  const auto& table = function == 3 ? holding : input;
  std::vector<uint8_t> reply{address, function, static_cast<uint8_t>(2 * count)};
  for (int i = 0; i < count; ++i) Put16(reply, table[static_cast<size_t>(start + i)]);
  return modbus::ClosedFrame(std::move(reply));
}

std::vector<uint8_t> FakeModule::WriteReply(std::span<const uint8_t> request, int start,
                                            int count) {
  // Seven bytes come before the values and two after, so two registers make 13. A wrong length
  // leaves the registers untouched.
  if (request.size() != static_cast<size_t>(2 * count + 9)) return {};
  for (int i = 0; i < count; ++i)
    holding[static_cast<size_t>(start + i)] = static_cast<uint16_t>(Field(request, 7 + 2 * i));
  std::vector<uint8_t> reply{address, 16};
  Put16(reply, start);
  Put16(reply, count);
  return modbus::ClosedFrame(std::move(reply));
}

}  // namespace window_test
