// Arbitrary bytes as kelm-sim's arguments (split at NUL bytes) through its
// option parser, which decides what module is served.
//
// What must hold for every input, besides running without a sanitizer report:
// - a parse ends in help, a run, or an error that says something;
// - a run only carries values inside their ranges: an address the module can
//   own (1..254), one of its six rates, delays within their bounds, and fault
//   shares that are numbers from 0 to 1 adding up to at most 1;
// - the module and serve options built from a run take those values;
// - parsing is deterministic.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "sim/baud_codes.h"
#include "sim/kelm_module.h"
#include "sim/sim_options.h"
#include "split_arguments.h"

namespace {

bool IsShare(double share) {
  return std::isfinite(share) && share >= 0.0 && share <= 1.0;
}

void CheckRanges(const sim::SimOptions& o) {
  FUZZ_CHECK(o.address >= 1 && o.address <= 254);
  FUZZ_CHECK(sim::IsModuleRate(o.baud));
  FUZZ_CHECK(o.turnaroundMs >= 0 && o.turnaroundMs <= 10'000);
  FUZZ_CHECK(o.lateMs >= 0 && o.lateMs <= 60'000);
  for (double share : {o.shares.drop, o.shares.late, o.shares.badCrc, o.shares.wrongAddress,
                       o.shares.stray, o.shares.exception}) {
    FUZZ_CHECK(IsShare(share));
  }
  FUZZ_CHECK(IsShare(o.shares.Total()));
  FUZZ_CHECK(o.holding.size() <= sim::ModuleTables::kRegisters);
}

void CheckBuilt(const sim::SimOptions& o) {
  sim::KelmModule module(sim::SetupFrom(o));
  FUZZ_CHECK(module.Address() == o.address);
  FUZZ_CHECK(module.Baud() == o.baud);
  for (size_t i = 0; i < o.holding.size(); ++i)
    FUZZ_CHECK(module.Tables().holding[i] == o.holding[i]);
  const sim::ServeOptions serve = sim::ServeOptionsFrom(o);
  FUZZ_CHECK(serve.turnaround.count() == o.turnaroundMs);
  FUZZ_CHECK(serve.animateInputs == !o.inputs.has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> args = fuzz::SplitArguments(data, size);
  sim::SimOptions options;
  std::string error;
  const sim::ParseOutcome outcome = sim::ParseSimOptions(args, options, error);
  if (outcome == sim::ParseOutcome::Bad) FUZZ_CHECK(!error.empty());
  if (outcome == sim::ParseOutcome::Run) {
    CheckRanges(options);
    CheckBuilt(options);
  }

  sim::SimOptions again;
  std::string againError;
  FUZZ_CHECK(sim::ParseSimOptions(args, again, againError) == outcome);
  FUZZ_CHECK(againError == error);
  return 0;
}
