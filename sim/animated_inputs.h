// AI-1..AI-4 when no fixed values are given: slow curves between 0 and 4095,
// each of its own shape and period, so that a polling window visibly follows
// them and a mixed-up channel shows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

inline constexpr size_t kAnalogInputs = 4;
inline constexpr uint16_t kInputFullScale = 4095;

// The value of input `channel` (0..3) `seconds` after the start.
uint16_t AnimatedInput(size_t channel, double seconds);

}  // namespace sim
