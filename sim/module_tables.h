// The data a KELM module serves over Modbus.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sim {

struct ModuleTables {
  static constexpr size_t kRegisters = 256;  // holding and input registers 0..255
  static constexpr size_t kBits = 1025;      // coils and discrete inputs 0..1024
  using Registers = std::array<uint16_t, kRegisters>;
  using Bits = std::array<bool, kBits>;

  // AO-1..AO-4 are holding registers 0..3, AI-1..AI-4 input registers 0..3.
  Registers holding{};
  Registers input{};
  // The discrete inputs are wired back to the coils, so that what a master
  // writes with function 15 can be seen with function 02.
  Bits coils{};
};

}  // namespace sim
