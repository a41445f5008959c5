// The simulator as the soaks set it up: the module holding a lane's values,
// the one mix of faults they all inflict, and serving without wire pacing.
#pragma once

#include <chrono>
#include <cstdint>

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

// The mixed faults drawn from `seed`, as the plan stands after `exchanges`
// exchanges: a stretch that starts there meets the faults the whole lane
// would have met from there on.
sim::FaultPlan MixedFaultsFrom(uint32_t seed, int exchanges);

// Replies at once (1 ms turnaround, no wire time), late ones `lateBy` later.
sim::ServeOptions Unpaced(std::chrono::milliseconds lateBy);

}  // namespace soak
