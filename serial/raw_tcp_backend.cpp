/*
 * Passes bytes unchanged between the caller and a TCP connection. Configure, SetDtr and SetRts
 * just report whether the connection is usable, and the rate noted by Configure sets how long a
 * later Write may take.
 */
#include "serial/raw_tcp_backend.h"

#include <array>

namespace serial {

// 960 bytes at 9600 baud are 10560 bits, 1.1 s, so the bound is 2.1 s. A rate of 0 counts as 1 to
// keep the division valid.
std::chrono::nanoseconds SendBound(size_t bytes, uint32_t baud) {
  const uint64_t bits = static_cast<uint64_t>(bytes) * 11;
  return std::chrono::nanoseconds(bits * 1'000'000'000ULL / (baud == 0 ? 1 : baud)) +
         std::chrono::seconds(1);
}

Error RawTcpBackend::Open(const std::string& device) {
  NetAddress address;
  if (Error e = ParseNetAddress(device, address)) {
    e.device = device;
    return e;
  }
  return connection_.Connect(address, device, WatchedCancel());
}

Error RawTcpBackend::Configure(const LineSettings& settings) {
  if (Error e = connection_.Usable()) return e;
  baud_ = settings.baud;
  return {};
}

Error RawTcpBackend::SetDtr(bool) {
  return connection_.Usable();
}

Error RawTcpBackend::SetRts(bool) {
  return connection_.Usable();
}

Error RawTcpBackend::Write(std::span<const uint8_t> bytes) {
  return connection_.Send(bytes, SendBound(bytes.size(), baud_));
}

Error RawTcpBackend::Read(std::span<uint8_t> buffer, size_t& got) {
  return connection_.Receive(buffer, got);
}

Error RawTcpBackend::DiscardInput() {
  std::array<uint8_t, 512> chunk;
  for (;;) {
    size_t got = 0;
    if (Error e = connection_.Receive(chunk, got)) return e;
    // A full chunk may have more behind it; a short one ends the loop.
    if (got < chunk.size()) return {};
  }
}

}  // namespace serial
