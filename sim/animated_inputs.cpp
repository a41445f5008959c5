/*
 * Folds elapsed seconds into a phase, shapes that into a level from 0 to 1 and scales it to an
 * integer reading, keeping no state between calls.
 */
#include "sim/animated_inputs.h"

#include <cmath>
#include <numbers>

namespace sim {
namespace {

// Where in its period (0..1) a curve is.
double Phase(double seconds, double period) {
  const double p = std::fmod(seconds / period, 1.0);
  // fmod keeps the sign of a negative time: -5 s of 20 gives -0.25, moved here to 0.75.
  return p < 0 ? p + 1 : p;
}

double Sine(double phase) {
  return 0.5 + 0.5 * std::sin(2 * std::numbers::pi * phase);
}
double Triangle(double phase) {
  return phase < 0.5 ? 2 * phase : 2 - 2 * phase;
}

}  // namespace

uint16_t AnimatedInput(size_t channel, double seconds) {
  double level = 0;  // 0..1
  switch (channel) {
    case 0:
      level = Sine(Phase(seconds, 20));
      break;
    case 1:
      level = Phase(seconds, 30);
      break;  // a ramp that starts over
    case 2:
      level = Triangle(Phase(seconds, 40));
      break;
    case 3:
      // The quarter turn starts this curve at its peak; a phase past 1 does no harm, since sine
      // repeats.
      level = Sine(Phase(seconds, 60) + 0.25);
      break;
    default:
      return 0;
  }
  // Rounds to nearest: level 0.5 gives 2047.5, returned as 2048.
  return static_cast<uint16_t>(std::lround(level * kInputFullScale));
}

}  // namespace sim
