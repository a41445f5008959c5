// One line per frame heard or sent: seconds since the start, direction, line
// rate and the bytes in hex, then why a frame got no reply.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace sim {

std::string HexBytes(std::span<const uint8_t> bytes);

// e.g. "    12.034567 in  19200 01 03 00 00 00 05 85 C9"
std::string LogLine(double seconds, std::string_view direction, uint32_t rate,
                    std::span<const uint8_t> bytes, std::string_view note);

// Writes a line and flushes it, so that a log read while the module runs is current.
void WriteLogLine(std::ostream* out, const std::string& line);

}  // namespace sim
