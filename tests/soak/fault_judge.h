// Lines up a soak's polls with the module's exchanges and judges each poll by
// what it took off the line: a poll that took only bytes of its own reply
// must fail if the module spoilt that reply or sent too little of it in
// time, and must succeed otherwise. A poll that took bytes of an earlier
// reply (one that came after its own poll had given up) is only counted.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "poll_lane.h"
#include "sim/kelm_module.h"

namespace soak {

struct Outcome {
  Op op = Op::ReadHolding;
  bool ok = false;
  std::string text;           // the failure, for the report
  std::vector<uint8_t> took;  // every byte read from the line during the poll
};

struct Verdict {
  std::string lineUp;  // why polls and exchanges did not pair, if they did not
  int unreported = 0;  // a spoilt or missing reply taken as good
  int refused = 0;     // a clean reply, complete in time, taken as bad
  int hitByLate = 0;   // polls that took bytes of an earlier reply
  int staleTaken = 0;  // of those, polls that took such a reply as their answer
  std::map<std::string, int> faults;
  std::string problems;  // each unreported or refused poll and the faults up to it
};

// Poll i pairs with exchange i: on a quiet line every request is heard once,
// in order.
Verdict Judge(const std::vector<Outcome>& polls, const std::vector<sim::Exchange>& exchanges);

}  // namespace soak
