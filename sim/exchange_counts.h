// The simulator's own account of what it heard and sent, by kind: for the
// summary kelm-sim prints on exit and for tests that line up a master's
// counters against what really went over the line.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "sim/faults.h"
#include "sim/kelm_module.h"

namespace sim {

struct ExchangeCounts {
  size_t heard = 0;       // exchanges: frames, and bytes that formed none
  size_t unanswered = 0;  // heard, and no reply by the module's own rules
  // Replies by the fault they carried; under Drop those held back by a fault.
  std::array<size_t, kFaultKinds> replies{};

  void Add(const Exchange& ex);
  size_t Replies(Fault fault) const { return replies[static_cast<size_t>(fault)]; }
  // Replies that went out: all but the dropped ones.
  size_t Sent() const;
};

ExchangeCounts CountExchanges(const std::vector<Exchange>& exchanges);

// One line: "heard 12; sent 10: ok 8, late 1, badcrc 1, wrongaddr 0, stray 0,
// exception 0; dropped 1; unanswered 1".
std::string Describe(const ExchangeCounts& counts);

}  // namespace sim
