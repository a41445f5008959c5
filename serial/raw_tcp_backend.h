// The Backend over raw TCP to a serial device server (tcp://HOST:PORT): the
// bytes go as they are, and the server's line runs whatever it was set to,
// so Configure only notes the rate (for the send bound) and LineFixed is true.
#pragma once

#include "serial/backend.h"
#include "serial/tcp_connection.h"

namespace serial {

class RawTcpBackend : public Backend {
 public:
  Error Open(const std::string& device) override;
  void Close() override { connection_.Close(); }
  bool IsOpen() const override { return connection_.IsOpen(); }
  Error Configure(const LineSettings& settings) override;
  // The server's modem lines are out of reach: accepted, nothing sent.
  Error SetDtr(bool on) override;
  Error SetRts(bool on) override;
  Error Write(std::span<const uint8_t> bytes) override;
  Error Read(std::span<uint8_t> buffer, size_t& got) override;
  WaitResult WaitReadable(Clock::TimePoint deadline, const CancelFlag* cancel) override {
    return connection_.WaitReadable(deadline, cancel);
  }
  // Drops what has arrived from the server so far.
  Error DiscardInput() override;
  bool LineFixed() const override { return true; }

 private:
  TcpConnection connection_;
  uint32_t baud_ = 9600;
};

// The time `bytes` need on a line at `baud` (11 bits a byte, the longest
// frame used), plus one second for the network.
std::chrono::nanoseconds SendBound(size_t bytes, uint32_t baud);

}  // namespace serial
