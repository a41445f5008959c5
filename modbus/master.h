// The Modbus RTU master: five transactions over the serial port control.
//
// Each transaction is one request and reply, run to completion by the
// caller's thread: build and close the request, drop stale input, send, wait
// until the reply length is waiting or the poll bound (timing factor x 20,000
// polls of kPollTime, counted from the send) is passed, take it, check, move
// values between reply and image, and only then set CommOk to true. A
// transaction never sets CommOk to false: callers clear it before the call.
// WaitCount tells the time waited in polls: kPollTime each, so the bound is
// the same count of polls on any machine; bound + 1 after a time-out.
//
// An exception reply (address, function | 0x80, code, CRC) ends the wait as
// soon as its five bytes are waiting. Bytes that begin with the request's
// own (modbus/echo.h) are EchoOfRequest, whatever follows them and also
// when the wait ran out; with the port's echo option the echo never gets
// this far, and the reply is judged as on any line. A cancel, when given,
// is looked at before the send and wakes the wait at once; either ends
// with Cancelled.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "modbus/module1.h"
#include "serial/cancel.h"
#include "serial/link.h"

namespace modbus {

enum class Status {
  Ok,
  // Outside the limits: nothing sent, nothing changed. Start and count are
  // 16-bit fields (0..65535); a read's whole reply must fit the port's
  // receive buffer; index >= 0; writes: at most 127 registers or 2040 coils,
  // register values kLowestRegisterValue..kHighestRegisterValue, and the
  // entries sent or filled must lie inside the image.
  InvalidArgument,
  NoTimingFactor,  // PortIndex outside DelayFactor: nothing sent
  PortError,       // the port refused to send or the device was lost
  Timeout,         // fewer reply bytes than expected within the poll bound
  ShortRead,       // the port handed over fewer bytes than it counted
  WrongAddress,
  WrongFunction,
  BadChecksum,
  BadEcho,        // a write reply that does not echo start and count
  EchoOfRequest,  // the bytes begin with the request's own: the line echoes
  Exception,      // the module refused: Result::exceptionCode says why
  Cancelled,      // the cancel ended the transaction before the send or during the wait
};

const char* StatusText(Status status);

struct Result {
  using Clock = std::chrono::steady_clock;

  Status status = Status::Ok;
  std::string osMessage;      // the serial layer's words, for PortError
  serial::Error portError;    // PortError: the serial layer\'s error itself
  uint8_t exceptionCode = 0;  // Exception: the reply's third byte

  // What crossed the line, for the frame records.
  std::vector<uint8_t> request;  // the request as built and closed; empty if none was built
  bool sent = false;             // the port took the request
  size_t strayDropped = 0;       // bytes thrown away just before the send
  // The reply's bytes as taken off the line; after a Timeout or Cancelled a
  // copy of the partial bytes that were waiting (empty: silence), which stay
  // waiting until the next exchange throws them away.
  std::vector<uint8_t> reply;
  Clock::time_point sentAt{};     // the port took the last request byte
  Clock::time_point repliedAt{};  // the reply was taken, or the wait ended
  // With the port's echo option: the request's echo, dropped before the reply.
  serial::EchoCheck echo;

  bool ok() const { return status == Status::Ok; }
  std::string Text() const;
};

inline constexpr int32_t kPollsPerFactor = 20000;
// What one poll of the reply wait stands for: 20,000 polls are 200 ms.
inline constexpr std::chrono::microseconds kPollTime{10};
// What a register write can send: negatives go out in 16-bit two's complement.
inline constexpr int32_t kLowestRegisterValue = -32768;
inline constexpr int32_t kHighestRegisterValue = 65535;

// Expected reply length for a function code and count; the one place that knows it.
size_t ExpectedReplyLength(uint8_t function, int32_t count);

class Master {
 public:
  Master(Module1& module, serial::Link& link, const serial::CancelFlag* cancel = nullptr)
      : m_(module), link_(link), cancel_(cancel) {}

  // Success flag: empty until first set, true after a successful transaction.
  std::optional<bool> CommOk;

  Result ReadInputRegisters(uint8_t address, int32_t start, int32_t count, int32_t index);
  Result ReadHoldingRegisters(uint8_t address, int32_t start, int32_t count, int32_t index);
  Result WriteMultipleRegisters(uint8_t address, int32_t start, int32_t count, int32_t index);
  Result ReadDiscreteInputs(uint8_t address, int32_t start, int32_t count, int32_t index);
  Result WriteMultipleCoils(uint8_t address, int32_t start, int32_t count, int32_t index);

 private:
  Module1& m_;
  serial::Link& link_;
  const serial::CancelFlag* cancel_;
};

}  // namespace modbus
