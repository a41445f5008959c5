// The rates the module can run at and the codes that select them.
#pragma once

#include <array>
#include <cstdint>

namespace sim {

// Code 1 selects the first entry, code 6 the last.
inline constexpr std::array<uint32_t, 6> kModuleRates{38400, 28800, 19200, 14400, 9600, 4800};

// The rate of a baud code, or 0 for a code the module does not know.
constexpr uint32_t RateOfCode(uint8_t code) {
  return code >= 1 && code <= kModuleRates.size() ? kModuleRates[code - 1] : 0;
}

constexpr bool IsModuleRate(uint32_t rate) {
  for (uint32_t r : kModuleRates) {
    if (r == rate) return true;
  }
  return false;
}

}  // namespace sim
