// tolvane-bench: round trips of the master against kelm-sim's serve loop
// (with libmodbus beside it when built with it), the reply time-outs, the
// configuration pause and the cancel. Figures only; docs/performance.md says
// how to read them.
#include <cstdlib>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "bench/machine.h"
#include "bench/round_trip.h"
#include "bench/timing.h"

namespace {

const char kUsage[] =
    "usage: tolvane-bench [--exchanges N] [roundtrip] [timeouts] [pauses] [cancel]\n"
    "  Runs the named parts, all of them when none is named.\n"
    "  --exchanges N  round trips per transaction and client at 19200 and 38400 baud\n"
    "                 (default 200; 4800 baud runs a quarter of it)\n";

struct Args {
  int exchanges = 200;
  std::set<std::string> parts;
};

// Parts go into a set, so naming one twice runs it once and their order on the command line has no
// effect. A trailing --exchanges without a value falls through to the final else and is refused.
bool Parse(int argc, char** argv, Args& args) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--exchanges" && i + 1 < argc) {
      args.exchanges = std::atoi(argv[++i]);
      // The 4800 baud run takes a quarter, so 4 is the least that leaves it one exchange. atoi()
      // gives 0 for text that is no number, which is refused here too.
      if (args.exchanges < 4) return false;
    } else if (a == "roundtrip" || a == "timeouts" || a == "pauses" || a == "cancel") {
      args.parts.insert(a);
    } else {
      return false;
    }
  }
  if (args.parts.empty()) args.parts = {"roundtrip", "timeouts", "pauses", "cancel"};
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  if (!Parse(argc, argv, args)) {
    std::cerr << kUsage;
    return 2;
  }
  bench::PrintMachine(std::cout);
  bool ran = true;
  if (args.parts.count("roundtrip")) {
    // With the default 200, this makes 50, 200 and 200 exchanges.
    const std::vector<bench::RateRun> rates{
        {4800, args.exchanges / 4}, {19200, args.exchanges}, {38400, args.exchanges}};
    // The call stands left of && so that the part still runs after an earlier one has failed.
    ran = bench::RunRoundTrips(rates, std::cout) && ran;
  }
  // Printed before and after the timed parts, so their figures can be read between two samples.
  if (args.parts.count("timeouts") || args.parts.count("pauses")) bench::PrintCoreShare(std::cout);
  if (args.parts.count("timeouts")) ran = bench::RunReplyTimeouts(std::cout) && ran;
  if (args.parts.count("pauses")) bench::RunPauses(std::cout);
  if (args.parts.count("timeouts") || args.parts.count("pauses")) bench::PrintCoreShare(std::cout);
  if (args.parts.count("cancel")) ran = bench::RunCancels(std::cout) && ran;
  // 1 means a part reported failure; bad arguments gave 2 above.
  return ran ? 0 : 1;
}
