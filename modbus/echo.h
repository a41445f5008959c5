// A reply that begins with the request's own bytes is the line repeating
// what was sent (an RS-485 adapter that hears its own transmitter), not the
// module's answer. It is told apart before anything else is judged: an
// echoed frame has a right checksum of its own, and an echoed address query
// (FF 22 C0 59 00) is even a right answer, from address 192.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace modbus {

// True when `taken` starts with the request: all of it, or, where fewer
// bytes were taken, every one of them and more than the `shared` leading
// bytes a right reply has in common with its request (address and
// function; for a write also start and count).
inline bool BeginsWithEcho(std::span<const uint8_t> taken, std::span<const uint8_t> request,
                           size_t shared) {
  const size_t n = std::min(taken.size(), request.size());
  const bool whole = n == request.size();
  if (n == 0 || (!whole && n <= shared)) return false;
  return std::equal(taken.begin(), taken.begin() + static_cast<std::ptrdiff_t>(n), request.begin());
}

}  // namespace modbus
