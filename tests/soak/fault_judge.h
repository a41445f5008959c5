// Lines up a soak's polls with the module's exchanges and judges each poll by
// the fault its reply suffered: a spoilt reply must be a failed poll, a clean
// one a good poll, except where an earlier late reply lands.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "poll_lane.h"
#include "sim/kelm_module.h"

namespace soak {

// Timing factor 1: 20,000 empty polls of about 10 us each.
inline constexpr std::chrono::milliseconds kPollBound{200};

struct Outcome {
  PollOp op = PollOp::Holding;
  bool ok = false;
  std::string text;  // the failure, for the report
};

struct Verdict {
  std::string lineUp;  // why polls and exchanges did not pair, if they did not
  int unreported = 0;  // a spoilt reply taken as good
  int refused = 0;     // a clean reply taken as bad
  int hitByLate = 0;   // polls that an earlier late reply landed in
  std::map<std::string, int> faults;
  std::string refusals;  // the refused polls and the faults up to each
};

// Poll i pairs with exchange i: on a quiet line every request is heard once,
// in order. `lateBy` is the simulator's delay of a late reply.
Verdict Judge(const std::vector<Outcome>& polls, const std::vector<sim::Exchange>& exchanges,
              std::chrono::milliseconds lateBy);

}  // namespace soak
