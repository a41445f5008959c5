// The master against kelm-sim's module with faults injected into its replies,
// over real pseudo terminals. Four lanes, each its own ctest entry so that
// they run side by side; a lane's polls run as sixteen stretches at once
// (eight under a sanitizer), each on a line, module and master of its own, so
// that a lane's thousand polls take a fraction of their time. A stretch
// starts where the lane's plan (the transactions, the AO values and the
// faults drawn) stands after the polls before it, so the lane meets exactly
// the polls and faults it would in one run; only a too-late reply at the end
// of a stretch no longer reaches the first poll of the next.
//
// Every stretch checks that no read stores a value the module did not hold,
// that every reply the module spoilt or sent too late is a failed poll, that
// every clean one in time is a good poll (the judging of fault_judge.h), and
// that the first polls after the faults stop succeed.
//
// --soak-polls=N sets the polls per lane (default 1000) for a longer run.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <ostream>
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

// `count` polls of the lane drawn from `seed`, from its poll `first` on.
LaneReport RunStretch(uint32_t seed, milliseconds lateBy, int first, int count) {
  LaneReport r;
  sim::ServedModule sim;
  if (serial::Error e = sim.Open()) {
    r.error = "the simulator's line: " + e.Text();
    return r;
  }
  PollLane lane(sim.Path(), kStartValues);
  lane.PassOver(first, kWriteEvery);
  sim.Start({ModuleHolding(lane.ModuleHolds(), MixedFaultsFrom(seed, first)), Unpaced(lateBy)});
  if (serial::Error e = lane.Open()) {
    r.error = "the master's port: " + e.Text();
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

void Add(const LaneReport& s, LaneReport& r) {
  r.polls += s.polls;
  r.ok += s.ok;
  r.wrongValues += s.wrongValues;
  r.error += s.error;
  r.verdict.lineUp += s.verdict.lineUp;
  r.verdict.unreported += s.verdict.unreported;
  r.verdict.refused += s.verdict.refused;
  r.verdict.hitByLate += s.verdict.hitByLate;
  r.verdict.staleTaken += s.verdict.staleTaken;
  for (const auto& [name, n] : s.verdict.faults) r.verdict.faults[name] += n;
  r.verdict.problems += s.verdict.problems;
  for (const auto& [name, n] : s.failures) r.failures[name] += n;
  r.longest = std::max(r.longest, s.longest);
  r.goodAfterFaults += s.goodAfterFaults;
}

// Sixteen stretches of a lane side by side cost little CPU in a plain build.
// Under a sanitizer each poll costs several times as much, and with two lanes
// at once on two cores sixteen stretched the poll bound until most replies
// meant to be too late came in time (13 of 40 polls hit by a late reply,
// the longest poll 1.3 s); eight keep the bound near its 200 ms.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kStretches = 8;
#else
constexpr int kStretches = 16;
#endif

LaneReport RunLane(uint32_t seed, milliseconds lateBy, int count) {
  std::array<LaneReport, kStretches> stretches;
  std::vector<std::thread> threads;
  for (int k = 0; k < kStretches; ++k) {
    const int first = count * k / kStretches;
    const int last = count * (k + 1) / kStretches;
    threads.emplace_back([&, k, first, last] {
      stretches[static_cast<size_t>(k)] = RunStretch(seed, lateBy, first, last - first);
    });
  }
  for (std::thread& t : threads) t.join();
  LaneReport r;
  for (const LaneReport& s : stretches) Add(s, r);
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

struct Lane {
  const char* name;
  uint32_t seed;
  milliseconds lateBy;
};

void PrintTo(const Lane& l, std::ostream* os) {
  *os << l.name;
}

class FaultSoak : public ::testing::TestWithParam<Lane> {};

TEST_P(FaultSoak, NoWrongValueAndEveryFaultIsAFailedPoll) {
  const Lane& lane = GetParam();
  const LaneReport r = RunLane(lane.seed, lane.lateBy, PollsPerLane());
  Print(lane.seed - 1, lane.lateBy, r);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.verdict.lineUp, "");
  EXPECT_EQ(r.polls, PollsPerLane());
  EXPECT_EQ(r.wrongValues, 0);
  EXPECT_EQ(r.verdict.unreported, 0) << r.verdict.problems;
  EXPECT_EQ(r.verdict.refused, 0) << r.verdict.problems;
  EXPECT_LT(r.longest, kLongestPoll);
  EXPECT_EQ(r.goodAfterFaults, 2 * kStretches);  // two after each stretch
}

// Each lane its own line, module and master, and its own ctest entry, so that
// ctest runs them side by side: two with late replies beyond the poll bound,
// two with late replies inside it.
INSTANTIATE_TEST_SUITE_P(Lanes, FaultSoak,
                         ::testing::Values(Lane{"TooLate1", 1, kTooLate},
                                           Lane{"TooLate2", 2, kTooLate},
                                           Lane{"LateButInTime3", 3, kLateButInTime},
                                           Lane{"LateButInTime4", 4, kLateButInTime}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace soak
