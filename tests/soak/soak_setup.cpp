#include "soak_setup.h"

#include <algorithm>
#include <utility>

namespace soak {

sim::ModuleSetup ModuleHolding(const ModuleValues& values, sim::FaultPlan faults) {
  sim::ModuleSetup s;
  std::copy(values.inputs.begin(), values.inputs.end(), s.tables.input.begin());
  std::copy(values.holding.begin(), values.holding.end(), s.tables.holding.begin());
  s.faults = std::move(faults);
  return s;
}

sim::FaultShares MixedFaults() {
  sim::FaultShares s;
  s.drop = 0.02;
  s.late = 0.02;
  s.badCrc = 0.04;
  s.wrongAddress = 0.04;
  s.stray = 0.04;
  s.exception = 0.02;
  return s;
}

sim::ServeOptions Unpaced(std::chrono::milliseconds lateBy) {
  sim::ServeOptions o;
  o.wireTime = false;
  o.turnaround = std::chrono::milliseconds{1};
  o.lateBy = lateBy;
  return o;
}

}  // namespace soak
