// The simulator as the soaks set it up: the module holding a lane's values,
// the one mix of faults they all inflict, and serving without wire pacing.
#pragma once

#include <chrono>

#include "poll_lane.h"
#include "sim/faults.h"
#include "sim/kelm_module.h"
#include "sim/serve_loop.h"

namespace soak {

// No poll may take this long, whatever the line does: ten times the reply
// bound of timing factor 1, so a poll that outlasts it has not ended its wait.
inline constexpr std::chrono::milliseconds kLongestPoll{2000};

// A module at address 1, 19200 baud, whose inputs and holding registers
// start at `values`.
sim::ModuleSetup ModuleHolding(const ModuleValues& values, sim::FaultPlan faults = {});

// Every kind of spoilt reply, a few in a hundred each, so that a few hundred
// polls meet them all and mostly succeed.
sim::FaultShares MixedFaults();

// Replies at once (1 ms turnaround, no wire time), late ones `lateBy` later.
sim::ServeOptions Unpaced(std::chrono::milliseconds lateBy);

}  // namespace soak
