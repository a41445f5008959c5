// The one serial link to the module, and the timing factors that scale every wait.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "serial/port_control.h"

namespace serial {

inline constexpr int kDelayFactorSize = 11;

class Link {
 public:
  explicit Link(std::unique_ptr<Backend> backend, PortResolver resolve = DefaultPortResolver());

  SerialPortControl RS232;
  // Positions 0..6 hold 1, 2, 3, 4, 6, 12, 16 once filled; 7..10 stay 0.
  std::array<int32_t, kDelayFactorSize> DelayFactor{};
  // Port list position of the last successful open; empty before the first.
  std::optional<int16_t> PortIndex;

  void FillDelayFactor();
  // DelayFactor(PortIndex), an empty PortIndex reading as 0; empty when the
  // position lies outside the table.
  std::optional<int32_t> TimingFactor() const;

  // Settings from the options' line ("19200,N,8,2") and its line options
  // (RS-485, echo, low latency), CommPort = position + 1, binary input, RTS
  // and DTR on (RTS left to the driver in RS-485 mode), no EOF detection, no
  // handshaking, then open. On success PortIndex = position; on failure the port stays closed
  // and PortIndex as it was. A non-empty `device` is opened instead of what
  // CommPort maps to (a port the operator typed, or the stable name a lost
  // port is reopened by); it keeps the timing factor of `portPosition`.
  Error OpenModbus(const PortOptions& options, int portPosition, const std::string& device = {});
  // If open: DTR off, RTS off, close. PortIndex is kept.
  void CloseModbus();
};

}  // namespace serial
