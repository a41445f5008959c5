// The Modbus functions the module knows: 03 and 04 (read registers), 16
// (write registers), 02 (read discrete inputs) and 15 (write coils).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "modbus/crc.h"
#include "sim/module_tables.h"

namespace sim {

inline constexpr uint8_t kIllegalFunction = 0x01;
inline constexpr uint8_t kIllegalAddress = 0x02;
inline constexpr uint8_t kIllegalValue = 0x03;
inline constexpr uint8_t kDeviceFailure = 0x04;

// Answers a request addressed to this module whose checksum has passed: the
// normal reply or an exception reply, closed by its checksum. Empty when the
// frame is too short for its function (nothing sensible to answer).
std::vector<uint8_t> AnswerRequest(std::span<const uint8_t> frame, ModuleTables& tables);

// address, function | 0x80, code, checksum.
std::vector<uint8_t> ExceptionReply(uint8_t address, uint8_t function, uint8_t code);

}  // namespace sim
