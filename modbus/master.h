// The Modbus RTU master: five transactions over the serial port control.
//
// Each transaction is one request and reply, run to completion by the
// caller's thread: build and close the request, drop stale input, send, poll
// the receive count until the reply length is waiting or the poll bound
// (timing factor x 20,000) is passed, read, check, move values between reply
// and image, and only then set CommOk to true. A transaction never sets
// CommOk to false: callers clear it before the call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "modbus/module1.h"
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
  BadEcho,  // a write reply that does not echo start and count
};

const char* StatusText(Status status);

struct Result {
  Status status = Status::Ok;
  std::string osMessage;  // the serial layer's words, for PortError

  bool ok() const { return status == Status::Ok; }
  std::string Text() const;
};

inline constexpr int32_t kPollsPerFactor = 20000;
// What a register write can send: negatives go out in 16-bit two's complement.
inline constexpr int32_t kLowestRegisterValue = -32768;
inline constexpr int32_t kHighestRegisterValue = 65535;

// Expected reply length for a function code and count; the one place that knows it.
size_t ExpectedReplyLength(uint8_t function, int32_t count);

class Master {
 public:
  Master(Module1& module, serial::Link& link) : m_(module), link_(link) {}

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
};

}  // namespace modbus
