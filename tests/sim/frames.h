// Helpers shared by the simulator's tests.
#pragma once

#include <cstdint>
#include <vector>

#include "modbus/crc.h"
#include "serial/backend.h"

namespace sim::testing {

using Bytes = std::vector<uint8_t>;

using modbus::ClosedFrame;

inline serial::LineSettings Line8N2(uint32_t baud) {
  return {baud, serial::Parity::None, 8, 2};
}

}  // namespace sim::testing
