// The master against kelm-sim's module with faults injected into its replies,
// over real pseudo terminals: a few lanes in parallel, each its own line,
// module and master, so that thousands of polls fit in a short test.
//
// Every lane checks that no read stores a value the module did not hold, that
// every reply the module spoilt or sent too late is a failed poll, that every
// clean one in time is a good poll (the judging of fault_judge.h), and that
// the first polls after the faults stop succeed.
//
// --soak-polls=N sets the polls per lane (default 1000) for a longer run.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "fault_judge.h"
#include "poll_lane.h"
#include "sim/faults.h"
#include "sim/served_module.h"
#include "soak_options.h"
#include "soak_setup.h"
#include "tests/support/hang_guard.h"

namespace soak {
namespace {

using std::chrono::milliseconds;

// Against the poll bound of timing factor 1, about 200 ms: a reply later than
// that lands in a later poll, one within it is waited for.
constexpr milliseconds kTooLate{300};
constexpr milliseconds kLateButInTime{80};
constexpr int kWriteEvery = 16;

const ModuleValues kStartValues{{812, 1633, 2047, 3998}, {1200, 2500, 0, 4095, 77}};

struct LaneReport {
  int polls = 0;
  int ok = 0;
  int wrongValues = 0;
  std::string error;  // the line or the simulator could not be set up
  Verdict verdict;
  std::map<std::string, int> failures;
  std::chrono::nanoseconds longest{};
  int goodAfterFaults = 0;
};

void Tally(const std::vector<Poll>& polls, LaneReport& r) {
  for (const Poll& p : polls) {
    ++r.polls;
    if (p.result.ok())
      ++r.ok;
    else
      ++r.failures[modbus::StatusText(p.result.status)];
    if (p.wrongValue) ++r.wrongValues;
    r.longest = std::max(r.longest, p.lasted);
  }
}

LaneReport RunLane(uint32_t seed, milliseconds lateBy, int count) {
  LaneReport r;
  sim::ServedModule sim;
  if (serial::Error e = sim.Open()) {
    r.error = e.Text();
    return r;
  }
  sim.Start(
      {ModuleHolding(kStartValues, sim::FaultPlan(seed, MixedFaults(), {})), Unpaced(lateBy)});
  PollLane lane(sim.Path(), kStartValues);
  if (serial::Error e = lane.Open()) {
    r.error = e.Text();
    return r;
  }
  std::vector<Poll> polls;
  for (int i = 0; i < count; ++i) polls.push_back(lane.Next(kWriteEvery));
  // The last late reply may still be on its way.
  sim.WaitForExchanges(polls.size(), test_support::kHangGuard);
  sim.Stop();
  Tally(polls, r);
  std::vector<Outcome> outcomes;
  for (const Poll& p : polls) outcomes.push_back({p.op, p.result.ok(), p.result.Text(), p.took});
  r.verdict = Judge(outcomes, sim.Exchanges());

  // The faults stop: the same line, a module with the same tables, no faults.
  sim::ModuleSetup clean;
  clean.tables = sim.Tables();
  sim.Start({clean, Unpaced(lateBy)});
  for (int i = 0; i < 2; ++i) {
    const Poll p = lane.Next(0);
    if (p.result.ok() && !p.wrongValue) ++r.goodAfterFaults;
  }
  return r;
}

void Print(size_t lane, milliseconds lateBy, const LaneReport& r) {
  std::string faults, failures;
  for (const auto& [name, n] : r.verdict.faults) faults += " " + name + "=" + std::to_string(n);
  for (const auto& [name, n] : r.failures) failures += "; " + name + " " + std::to_string(n);
  std::printf(
      "lane %zu (late by %lld ms): %d polls, %d ok, %d wrong values, %d unreported, %d refused, "
      "%d hit by a late reply (%d took it), longest %.1f ms\n  faults:%s\n  failures%s\n",
      lane, static_cast<long long>(lateBy.count()), r.polls, r.ok, r.wrongValues,
      r.verdict.unreported, r.verdict.refused, r.verdict.hitByLate, r.verdict.staleTaken,
      std::chrono::duration<double, std::milli>(r.longest).count(), faults.c_str(),
      failures.c_str());
}

TEST(FaultSoak, NoWrongValueAndEveryFaultIsAFailedPoll) {
  const std::array<milliseconds, 4> lateBy{kTooLate, kTooLate, kLateButInTime, kLateButInTime};
  std::array<LaneReport, lateBy.size()> reports;
  std::vector<std::thread> threads;
  for (size_t k = 0; k < lateBy.size(); ++k)
    threads.emplace_back(
        [&, k] { reports[k] = RunLane(static_cast<uint32_t>(k + 1), lateBy[k], PollsPerLane()); });
  for (std::thread& t : threads) t.join();

  for (size_t k = 0; k < lateBy.size(); ++k) {
    const LaneReport& r = reports[k];
    Print(k, lateBy[k], r);
    SCOPED_TRACE("lane " + std::to_string(k));
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.verdict.lineUp, "");
    EXPECT_EQ(r.polls, PollsPerLane());
    EXPECT_EQ(r.wrongValues, 0);
    EXPECT_EQ(r.verdict.unreported, 0) << r.verdict.problems;
    EXPECT_EQ(r.verdict.refused, 0) << r.verdict.problems;
    EXPECT_LT(r.longest, kLongestPoll);
    EXPECT_EQ(r.goodAfterFaults, 2);
  }
}

}  // namespace
}  // namespace soak
