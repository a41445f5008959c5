#include "modbus/master.h"

#include <algorithm>
#include <limits>
#include <span>
#include <vector>

#include "modbus/crc.h"
#include "modbus/echo.h"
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
  Result r;
  r.status = status;
  return r;
}

Result PortFailure(const serial::Error& e) {
  Result r = Fail(Status::PortError);
  r.osMessage = e.Text();
  r.portError = e;
  return r;
}

// A huge factor must not let WaitCount overflow before it passes the bound.
int64_t PollBound(int32_t factor) {
  return std::min<int64_t>(int64_t{factor} * kPollsPerFactor,
                           std::numeric_limits<int32_t>::max() - 1);
}

// What one transaction works with besides its request.
struct Wire {
  Module1& m;
  serial::Link& link;
  const serial::CancelFlag* cancel;
  // The transaction's own checksum register: nothing else starts or reads it
  // while the request is closed and the reply checked.
  CrcRegister crc{};

  serial::SerialPortControl& Port() { return link.RS232; }
  serial::Clock& Time() { return link.RS232.TimeSource(); }
  bool CancelRequested() const { return cancel != nullptr && cancel->Cancelled(); }
};

// The polls that would have found the reply incomplete by now: one per
// kPollTime begun since the send, at most `bound`.
int32_t PollsSince(Result::Clock::time_point sentAt, Result::Clock::time_point now, int64_t bound) {
  const auto elapsed = std::max(now - sentAt, Result::Clock::duration::zero());
  const int64_t polls = (elapsed + kPollTime - std::chrono::nanoseconds{1}) / kPollTime;
  return static_cast<int32_t>(std::min(polls, bound));
}

constexpr size_t kExceptionLength = 5;

// Address, function | 0x80, code, and a checksum over those three.
bool IsExceptionReply(CrcRegister& crc, std::span<const uint8_t> bytes,
                      const std::vector<uint8_t>& frame) {
  return bytes.size() >= kExceptionLength && bytes[0] == frame[0] &&
         bytes[1] == (frame[1] | kExceptionBit) &&
         FrameChecksumMatches(crc, bytes, kExceptionLength);
}

// Takes every waiting byte off the line into r.reply and notes when.
void TakeWaiting(Wire& w, int16_t waiting, Result& r) {
  w.Port().SetInputLen(waiting);
  r.reply = w.Port().Input();
  r.repliedAt = w.Time().Now();
}

// A wait that ended without a reply: a copy of the partial bytes, so that a
// short reply is told from silence. They stay waiting; the next exchange
// throws them away before it sends.
Result Unanswered(Wire& w, Status status) {
  Result r = Fail(status);
  r.reply = w.Port().Peek(serial::SerialPortControl::kInBufferSize);
  r.repliedAt = w.Time().Now();
  return r;
}

// The count of polls is a deadline: the send plus kPollTime for each poll
// the bound allows. The factor is looked up again whenever the wait comes
// back, so that a table changed meanwhile moves the wait already under way.
// An exception reply is looked for at its five bytes before the rest of a
// longer reply is waited for; `ready` is how many bytes the reply needs.
Result AwaitReply(Wire& w, Result::Clock::time_point sentAt, const std::vector<uint8_t>& frame,
                  size_t length, size_t& ready) {
  using Batch = serial::SerialPortControl::Batch;
  using Await = serial::SerialPortControl::Await;
  serial::SerialPortControl& port = w.Port();
  w.m.WaitCount = 0;
  size_t want = std::min(length, kExceptionLength);
  for (;;) {
    const std::optional<int32_t> factor = w.link.TimingFactor();
    if (!factor) return Fail(Status::NoTimingFactor);
    const int64_t bound = PollBound(*factor);
    const auto deadline = sentAt + kPollTime * bound;
    // The five bytes of an exception are slept for whole; the reply's last
    // byte is watched for, so that the round trip ends when it comes. A sleep
    // until it is due would save a wake-up but end later: a timer wakes the
    // thread later than a byte does (50 to 140 us on a virtual machine).
    const Await end = port.AwaitBytes(want, deadline, w.cancel,
                                      want < length ? Batch::AllDue : Batch::AllButLast);
    w.m.WaitCount = PollsSince(sentAt, w.Time().Now(), bound);
    switch (end) {
      case Await::Arrived:
        if (want == length) {
          ready = length;
          return {};
        }
        if (IsExceptionReply(w.crc, port.Peek(kExceptionLength), frame)) {
          ready = kExceptionLength;
          return {};
        }
        want = length;
        break;
      case Await::TimedOut: {
        const int64_t later = PollBound(w.link.TimingFactor().value_or(*factor));
        if (sentAt + kPollTime * later > w.Time().Now()) break;  // the bound moved on meanwhile
        // The poll that found the bound passed counts too.
        w.m.WaitCount = static_cast<int32_t>(later + 1);
        return Unanswered(w, Status::Timeout);
      }
      case Await::Cancelled:
        return Unanswered(w, Status::Cancelled);
      case Await::Failed:
        return PortFailure(port.LastError());
    }
  }
}

// The reply is all in the port's buffer; every byte waiting goes with it.
Result TakeReply(Wire& w, size_t length, Result& r) {
  TakeWaiting(w, static_cast<int16_t>(w.Port().Waiting()), r);
  if (r.reply.size() < length) return Fail(Status::ShortRead);
  return {};
}

// The leading bytes a right reply shares with its request: address and
// function, and a write's echo of start and count.
size_t SharedWithReply(uint8_t function) {
  return EchoesStartAndCount(function) ? 2 + kEchoLength : 2;
}

Status JudgeReply(CrcRegister& crc, const std::vector<uint8_t>& frame,
                  const std::vector<uint8_t>& reply, size_t length) {
  if (reply[0] != frame[0]) return Status::WrongAddress;
  if (IsExceptionReply(crc, reply, frame)) return Status::Exception;
  if (reply[1] != frame[1]) return Status::WrongFunction;
  if (EchoesStartAndCount(frame[1]) &&
      !std::equal(frame.begin() + kEchoFirst, frame.begin() + kEchoFirst + kEchoLength,
                  reply.begin() + kEchoFirst))
    return Status::BadEcho;
  if (!FrameChecksumMatches(crc, reply, length)) return Status::BadChecksum;
  return Status::Ok;
}

// The whole request at the front is its echo, whatever follows. Bytes that
// hold only part of it (the wait for a reply shorter than the request ended
// there) are an echo unless they pass every check of a reply, as a reply
// may happen to begin like its request.
Status CheckReply(CrcRegister& crc, const std::vector<uint8_t>& frame,
                  const std::vector<uint8_t>& reply, size_t length) {
  const bool echo = BeginsWithEcho(reply, frame, SharedWithReply(frame[1]));
  if (echo && reply.size() >= frame.size()) return Status::EchoOfRequest;
  const Status judged = JudgeReply(crc, frame, reply, length);
  return echo && judged != Status::Ok ? Status::EchoOfRequest : judged;
}

// A failure found after the request was built: the status and words are the
// failure's, what crossed the line stays as it was recorded in `r`.
Result& Keep(Result& r, const Result& failure) {
  r.status = failure.status;
  r.osMessage = failure.osMessage;
  r.portError = failure.portError;
  if (!failure.reply.empty()) r.reply = failure.reply;
  if (failure.repliedAt != Result::Clock::time_point{}) r.repliedAt = failure.repliedAt;
  return r;
}

// The skeleton every transaction shares: close the request, drop stale
// input, send, wait for the reply length, take every waiting byte, check.
// The caller has checked its arguments; nothing changes before this runs.
Result Exchange(Wire w, const Request& req) {
  if (!w.link.TimingFactor()) return Fail(Status::NoTimingFactor);
  Result r;
  r.request = BuildFrame(req);
  CloseFrame(w.crc, r.request);
  // A cancel that came before the send ends the transaction with nothing sent.
  if (w.CancelRequested()) return Keep(r, Fail(Status::Cancelled));
  // Without this a single late reply would be read as the next poll's answer,
  // and that poll's own reply would arrive late in turn; the port waits for
  // the line's silence first, so that a late reply still on its way is
  // dropped whole. A failed discard is not fatal by itself; a lost or closed
  // port is reported by the send.
  w.Port().ClearInBuffer(&r.strayDropped);
  if (w.CancelRequested()) return Keep(r, Fail(Status::Cancelled));
  if (serial::Error e = w.Port().Output(r.request)) return Keep(r, PortFailure(e));
  r.sent = true;
  r.sentAt = w.Time().Now();
  const size_t length = ExpectedReplyLength(req.function, req.count);
  size_t ready = 0;
  if (Result wait = AwaitReply(w, r.sentAt, r.request, length, ready); !wait.ok()) {
    r.echo = w.Port().Echo();
    if (wait.repliedAt == Result::Clock::time_point{}) wait.repliedAt = w.Time().Now();
    // An echo cut short, or one the wait for a longer reply ran out on.
    if (wait.status == Status::Timeout &&
        BeginsWithEcho(wait.reply, r.request, SharedWithReply(req.function)))
      wait.status = Status::EchoOfRequest;
    return Keep(r, wait);
  }
  r.echo = w.Port().Echo();
  if (Result take = TakeReply(w, ready, r); !take.ok()) return Keep(r, take);
  r.status = CheckReply(w.crc, r.request, r.reply, ready);
  if (r.status == Status::Exception) r.exceptionCode = r.reply[2];
  return r;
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

Result ReadRegisters(Wire w, std::optional<bool>& commOk,
                     std::array<int32_t, kRegisterImageSize>& image, Request req, int32_t index) {
  if (!ReadArgumentsValid(req.function, req.start, req.count, index))
    return Fail(Status::InvalidArgument);
  Result r = Exchange(w, req);
  if (!r.ok()) return r;
  const std::vector<uint8_t>& reply = r.reply;
  const int64_t stored =
      std::clamp<int64_t>(int64_t{kLastStoredRegister} - index + 1, 0, req.count);
  for (int64_t i = 0; i < stored; ++i)
    image[static_cast<size_t>(index + i)] = reply[3 + 2 * i] * 256 + reply[4 + 2 * i];
  commOk = true;
  return r;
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
    case Status::EchoOfRequest:
      return "echo of the request";
    case Status::Exception:
      return "exception reply";
    case Status::Cancelled:
      return "cancelled";
  }
  return "unknown status";
}

std::string Result::Text() const {
  std::string text = StatusText(status);
  if (status == Status::Exception) {
    static const char* kDigits = "0123456789ABCDEF";
    text += ' ';
    text += kDigits[exceptionCode >> 4];
    text += kDigits[exceptionCode & 0xF];
  }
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
  return ReadRegisters({m_, link_, cancel_}, CommOk, m_.InputRegs,
                       {address, kReadInput, start, count, {}}, index);
}

Result Master::ReadHoldingRegisters(uint8_t address, int32_t start, int32_t count, int32_t index) {
  return ReadRegisters({m_, link_, cancel_}, CommOk, m_.HoldingRegs,
                       {address, kReadHolding, start, count, {}}, index);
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
  Result r = Exchange({m_, link_, cancel_}, req);
  if (!r.ok()) return r;
  CommOk = true;
  return r;
}

Result Master::ReadDiscreteInputs(uint8_t address, int32_t start, int32_t count, int32_t index) {
  if (!ReadArgumentsValid(kReadDiscrete, start, count, index) ||
      !InImage(index, count, kBitImageSize - 1))
    return Fail(Status::InvalidArgument);
  Result r = Exchange({m_, link_, cancel_}, {address, kReadDiscrete, start, count, {}});
  if (!r.ok()) return r;
  const std::vector<uint8_t>& reply = r.reply;
  for (int32_t i = 0; i < count; ++i)
    m_.InputBits[static_cast<size_t>(index + i)] = ((reply[3 + i / 8] >> (i % 8)) & 1) != 0;
  CommOk = true;
  return r;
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
  Result r = Exchange({m_, link_, cancel_}, req);
  if (!r.ok()) return r;
  CommOk = true;
  return r;
}

}  // namespace modbus
