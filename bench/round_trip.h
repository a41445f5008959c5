// Round trips of the five transactions against the simulated module, for
// each client side by side, at several rates.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

namespace bench {

struct RateRun {
  uint32_t baud;
  int exchanges;  // measured per transaction and client, after a short warm-up
};

// Prints one table per rate and the targets next to the figures; returns
// false when a client could not run at all (not when a target is missed).
bool RunRoundTrips(const std::vector<RateRun>& rates, std::ostream& out);

}  // namespace bench
