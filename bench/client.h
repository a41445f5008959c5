// A Modbus RTU master under measurement: the tool's own, libmodbus, the bare
// poll() reader that shows what the line and the simulator cost alone, or
// tolvane's system calls alone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "bench/transactions.h"

namespace bench {

class Client {
 public:
  virtual ~Client() = default;
  virtual const char* Name() const = 0;
  // Opens `device` at `baud`, 8N2; the reason when it cannot.
  virtual std::string Open(const std::string& device, uint32_t baud) = 0;
  virtual void Close() = 0;
  // One request and its reply, checked; false when the exchange failed.
  virtual bool Run(const Transaction& t) = 0;
  virtual std::string LastError() const = 0;
  // Reads of the receive count that found too few bytes in the last
  // exchange; -1 for a client that does not poll.
  virtual int64_t Polls() const { return -1; }
};

// Opens `device` for the floors' bare reads and writes: non-blocking, raw,
// `baud` 8N2. The descriptor, or -1 with the reason in `why`.
int OpenRawLine(const std::string& device, uint32_t baud, std::string& why);

// modbus::Master over serial::Link and serial::PosixBackend, port position 0
// (factor 1), with a cancel as the session hands over.
std::unique_ptr<Client> MakeTolvaneClient();
// Writes the request and sleeps in poll() until the whole reply is in: no
// pacing, no buffer of its own, the least a reader on this line can take.
std::unique_ptr<Client> MakePollFloorClient();
// tolvane's system calls for an exchange, made by a few lines and nothing
// else: the least tolvane's way of waiting can cost on this machine.
std::unique_ptr<Client> MakeCallsFloorClient();
// libmodbus's RTU master; empty when the benchmark was built without it.
std::unique_ptr<Client> MakeLibmodbusClient();

}  // namespace bench
