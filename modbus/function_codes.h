// The Modbus function codes this system speaks, for the master and its peers.
#pragma once

#include <cstdint>

namespace modbus {

inline constexpr uint8_t kReadDiscreteInputs = 0x02;
inline constexpr uint8_t kReadHoldingRegisters = 0x03;
inline constexpr uint8_t kReadInputRegisters = 0x04;
inline constexpr uint8_t kWriteMultipleCoils = 0x0F;
inline constexpr uint8_t kWriteMultipleRegisters = 0x10;
// Set in the function code of an exception reply.
inline constexpr uint8_t kExceptionBit = 0x80;

}  // namespace modbus
