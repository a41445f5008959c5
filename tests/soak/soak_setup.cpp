/*
 * Builds the module's tables, the fault plan and the serve options from which a soak starts its
 * simulator.
 */
#include "soak_setup.h"

#include <algorithm>
#include <utility>
#include <vector>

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

sim::FaultPlan MixedFaultsFrom(uint32_t seed, int exchanges) {
  sim::FaultPlan plan(seed, MixedFaults(), {});
  modbus::CrcRegister crc;
  // Replays the exchanges before a stretch: the fourth of 16 stretches in a lane of 1000 starts at
  // 1000 * 3 / 16 = 187, so 187 rounds run. Both Next and Apply are needed, as a fault may draw in
  // either.
  for (int i = 0; i < exchanges; ++i) {
    // The draws a fault takes do not depend on the reply it spoils.
    std::vector<uint8_t> reply{1, 3, 2, 0, 0, 0, 0};
    plan.Apply(plan.Next(), reply, true, crc);
  }
  return plan;
}

sim::ServeOptions Unpaced(std::chrono::milliseconds lateBy) {
  sim::ServeOptions o;
  o.wireTime = false;
  o.turnaround = std::chrono::milliseconds{1};
  o.lateBy = lateBy;
  return o;
}

}  // namespace soak
