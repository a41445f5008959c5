// How long a soak runs: the polls per lane, from --soak-polls=N (default 1000).
#pragma once

namespace soak {

int PollsPerLane();

}  // namespace soak
