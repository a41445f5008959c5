#include "modbus/master.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "modbus/crc.h"
#include "modbus/function_codes.h"

namespace modbus {
namespace {

constexpr uint8_t kReadHolding = kReadHoldingRegisters;
constexpr uint8_t kReadInput = kReadInputRegisters;
constexpr uint8_t kReadDiscrete = kReadDiscreteInputs;
constexpr uint8_t kWriteCoils = kWriteMultipleCoils;
constexpr uint8_t kWriteRegisters = kWriteMultipleRegisters;

constexpr int64_t kMaxField = 0xFFFF;
constexpr int32_t kMaxWriteRegisters = 127;  // 2 x count must fit the byte count
constexpr int32_t kMaxWriteCoils = 2040;     // B must fit the byte count
constexpr int kHeaderLength = 6;             // address, function, start, count
constexpr int kEchoFirst = 2;                // start and count, echoed by a write reply
constexpr int kEchoLength = 4;

// One request as the shared exchange needs it: the header fields and, for
// the writes, the byte count and data that follow them.
struct Request {
  uint8_t address = 0;
  uint8_t function = 0;
  int32_t start = 0;
  int32_t count = 0;
  std::vector<uint8_t> payload;
};

bool InField(int64_t v) {
  return v >= 0 && v <= kMaxField;
}

// index .. index + count - 1 inside an image whose last entry is `last`.
bool InImage(int32_t index, int32_t count, int64_t last) {
  return index >= 0 && int64_t{index} + count - 1 <= last;
}

int32_t DataBytesForBits(int32_t count) {
  return count / 8 + (count % 8 > 0 ? 1 : 0);
}

bool EchoesStartAndCount(uint8_t function) {
  return function == kWriteCoils || function == kWriteRegisters;
}

void PutField(std::vector<uint8_t>& frame, size_t at, uint16_t v) {
  frame[at] = static_cast<uint8_t>(v >> 8);
  frame[at + 1] = static_cast<uint8_t>(v & 0xFF);
}

std::vector<uint8_t> BuildFrame(const Request& req) {
  std::vector<uint8_t> frame(kHeaderLength + req.payload.size() + 2, 0);
  frame[0] = req.address;
  frame[1] = req.function;
  PutField(frame, 2, static_cast<uint16_t>(req.start));
  PutField(frame, 4, static_cast<uint16_t>(req.count));
  std::copy(req.payload.begin(), req.payload.end(), frame.begin() + kHeaderLength);
  return frame;
}

Result Fail(Status status) {
  return Result{status, {}};
}

Result PortFailure(const serial::Error& e) {
  return Result{Status::PortError, e.Text()};
}

// Any failure of the port while waiting: a lost device or another OS error.
bool PortFailed(const serial::SerialPortControl& port) {
  return !port.LastError().ok();
}

// A huge factor must not let WaitCount overflow before it passes the bound.
int64_t PollBound(int32_t factor) {
  return std::min<int64_t>(int64_t{factor} * kPollsPerFactor,
                           std::numeric_limits<int32_t>::max() - 1);
}

Result AwaitReply(Module1& m, serial::Link& link, size_t length) {
  m.WaitCount = 0;
  for (;;) {
    const int16_t n = link.RS232.InBufferCount();
    if (PortFailed(link.RS232)) return PortFailure(link.RS232.LastError());
    if (n >= 0 && static_cast<size_t>(n) >= length) return {};
    ++m.WaitCount;
    // Looked up on every pass, not once: the bound is whatever the link's
    // table says now (a few nanoseconds against a 10 us poll).
    const std::optional<int32_t> factor = link.TimingFactor();
    if (!factor) return Fail(Status::NoTimingFactor);
    if (m.WaitCount > PollBound(*factor)) return Fail(Status::Timeout);
  }
}

Result TakeReply(serial::Link& link, size_t length, std::vector<uint8_t>& reply) {
  const int16_t n = link.RS232.InBufferCount();
  if (PortFailed(link.RS232)) return PortFailure(link.RS232.LastError());
  link.RS232.SetInputLen(n);
  reply = link.RS232.Input();
  if (reply.size() < length) return Fail(Status::ShortRead);
  return {};
}

Result CheckReply(Module1& m, const std::vector<uint8_t>& frame, const std::vector<uint8_t>& reply,
                  size_t length) {
  if (reply[0] != frame[0]) return Fail(Status::WrongAddress);
  if (reply[1] != frame[1]) return Fail(Status::WrongFunction);
  if (EchoesStartAndCount(frame[1]) &&
      !std::equal(frame.begin() + kEchoFirst, frame.begin() + kEchoFirst + kEchoLength,
                  reply.begin() + kEchoFirst))
    return Fail(Status::BadEcho);
  if (!FrameChecksumMatches(m, reply, length)) return Fail(Status::BadChecksum);
  return {};
}

// The skeleton every transaction shares: close the request, drop stale
// input, send, poll for the reply length, take every waiting byte, check.
// The caller has checked its arguments; nothing changes before this runs.
Result Exchange(Module1& m, serial::Link& link, const Request& req, std::vector<uint8_t>& reply) {
  if (!link.TimingFactor()) return Fail(Status::NoTimingFactor);
  std::vector<uint8_t> frame = BuildFrame(req);
  CloseFrame(m, frame);
  // Without this a single late reply would be read as the next poll's answer,
  // and that poll's own reply would arrive late in turn. A failed discard is
  // not fatal by itself; a lost or closed port is reported by the send.
  link.RS232.ClearInBuffer();
  if (serial::Error e = link.RS232.Output(frame)) return PortFailure(e);
  const size_t length = ExpectedReplyLength(req.function, req.count);
  if (Result r = AwaitReply(m, link, length); !r.ok()) return r;
  if (Result r = TakeReply(link, length, reply); !r.ok()) return r;
  return CheckReply(m, frame, reply, length);
}

// A reply longer than the receive buffer could never be waited for.
bool ReadArgumentsValid(uint8_t function, int32_t start, int32_t count, int32_t index) {
  return InField(start) && InField(count) && index >= 0 &&
         ExpectedReplyLength(function, count) <= serial::SerialPortControl::kInBufferSize;
}

// Register values go out as 16 bits: negatives from -32768 in two's complement.
bool SendableRegister(int32_t v) {
  return v >= kLowestRegisterValue && v <= kHighestRegisterValue;
}

Result ReadRegisters(Module1& m, serial::Link& link, std::optional<bool>& commOk,
                     std::array<int32_t, kRegisterImageSize>& image, Request req, int32_t index) {
  if (!ReadArgumentsValid(req.function, req.start, req.count, index))
    return Fail(Status::InvalidArgument);
  std::vector<uint8_t> reply;
  if (Result r = Exchange(m, link, req, reply); !r.ok()) return r;
  const int64_t stored =
      std::clamp<int64_t>(int64_t{kLastStoredRegister} - index + 1, 0, req.count);
  for (int64_t i = 0; i < stored; ++i)
    image[static_cast<size_t>(index + i)] = reply[3 + 2 * i] * 256 + reply[4 + 2 * i];
  commOk = true;
  return {};
}

}  // namespace

const char* StatusText(Status status) {
  switch (status) {
    case Status::Ok:
      return "ok";
    case Status::InvalidArgument:
      return "argument outside the limits, nothing sent";
    case Status::NoTimingFactor:
      return "no timing factor for the port position, nothing sent";
    case Status::PortError:
      return "the serial port failed";
    case Status::Timeout:
      return "no complete reply within the poll bound";
    case Status::ShortRead:
      return "the port handed over fewer bytes than it counted";
    case Status::WrongAddress:
      return "reply from another address";
    case Status::WrongFunction:
      return "reply with another function code";
    case Status::BadChecksum:
      return "reply checksum wrong";
    case Status::BadEcho:
      return "write reply does not echo start and count";
  }
  return "unknown status";
}

std::string Result::Text() const {
  std::string text = StatusText(status);
  if (!osMessage.empty()) text += ": " + osMessage;
  return text;
}

size_t ExpectedReplyLength(uint8_t function, int32_t count) {
  const size_t n = static_cast<size_t>(std::max(count, 0));
  switch (function) {
    case kReadHolding:
    case kReadInput:
      return 2 * n + 5;
    case kReadDiscrete:
      return static_cast<size_t>(DataBytesForBits(static_cast<int32_t>(n))) + 5;
    case kWriteCoils:
    case kWriteRegisters:
      return 8;
    default:
      return 0;
  }
}

Result Master::ReadInputRegisters(uint8_t address, int32_t start, int32_t count, int32_t index) {
  return ReadRegisters(m_, link_, CommOk, m_.InputRegs, {address, kReadInput, start, count, {}},
                       index);
}

Result Master::ReadHoldingRegisters(uint8_t address, int32_t start, int32_t count, int32_t index) {
  return ReadRegisters(m_, link_, CommOk, m_.HoldingRegs, {address, kReadHolding, start, count, {}},
                       index);
}

Result Master::WriteMultipleRegisters(uint8_t address, int32_t start, int32_t count,
                                      int32_t index) {
  if (!InField(start) || count < 0 || count > kMaxWriteRegisters ||
      !InImage(index, count, kRegisterImageSize - 1))
    return Fail(Status::InvalidArgument);
  const auto first = m_.HoldingRegs.begin() + index;
  if (!std::all_of(first, first + count, SendableRegister)) return Fail(Status::InvalidArgument);
  Request req{address, kWriteRegisters, start, count,
              std::vector<uint8_t>(1 + 2 * static_cast<size_t>(count), 0)};
  req.payload[0] = static_cast<uint8_t>(2 * count);
  for (int32_t i = 0; i < count; ++i)
    PutField(req.payload, 1 + 2 * static_cast<size_t>(i), static_cast<uint16_t>(first[i]));
  std::vector<uint8_t> reply;
  if (Result r = Exchange(m_, link_, req, reply); !r.ok()) return r;
  CommOk = true;
  return {};
}

Result Master::ReadDiscreteInputs(uint8_t address, int32_t start, int32_t count, int32_t index) {
  if (!ReadArgumentsValid(kReadDiscrete, start, count, index) ||
      !InImage(index, count, kBitImageSize - 1))
    return Fail(Status::InvalidArgument);
  std::vector<uint8_t> reply;
  if (Result r = Exchange(m_, link_, {address, kReadDiscrete, start, count, {}}, reply); !r.ok())
    return r;
  for (int32_t i = 0; i < count; ++i)
    m_.InputBits[static_cast<size_t>(index + i)] = ((reply[3 + i / 8] >> (i % 8)) & 1) != 0;
  CommOk = true;
  return {};
}

Result Master::WriteMultipleCoils(uint8_t address, int32_t start, int32_t count, int32_t index) {
  if (!InField(start) || count < 0 || count > kMaxWriteCoils ||
      !InImage(index, count, kBitImageSize - 1))
    return Fail(Status::InvalidArgument);
  const int32_t dataBytes = DataBytesForBits(count);
  Request req{address, kWriteCoils, start, count, std::vector<uint8_t>(1 + dataBytes, 0)};
  req.payload[0] = static_cast<uint8_t>(dataBytes);
  for (int32_t i = 0; i < count; ++i)
    if (m_.CoilBits[static_cast<size_t>(index + i)])
      req.payload[1 + i / 8] |= static_cast<uint8_t>(1 << (i % 8));
  std::vector<uint8_t> reply;
  if (Result r = Exchange(m_, link_, req, reply); !r.ok()) return r;
  CommOk = true;
  return {};
}

}  // namespace modbus
