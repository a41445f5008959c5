// The master against kelm-sim's module with faults injected into its replies,
// over real pseudo terminals: a few lanes in parallel, each its own line,
// module and master, so that thousands of polls fit in a short test.
//
// Every lane checks that no read stores a value the module did not hold, that
// every reply the module spoilt is a failed poll, that every clean reply is a
// good one (except the few polls whose line still carries a reply that came
// too late), and that the first polls after the faults stop succeed.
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

#include "poll_lane.h"
#include "sim/faults.h"
#include "sim_on_pty.h"
#include "soak_options.h"

namespace soak {
namespace {

using std::chrono::milliseconds;

// Timing factor 1: 20,000 empty polls of about 10 us each.
constexpr milliseconds kPollBound{200};
constexpr milliseconds kTooLate{300};
constexpr milliseconds kLateButInTime{80};
// No poll may take this long, whatever the line does.
constexpr milliseconds kHangGuard{2000};
constexpr int kWriteEvery = 16;

const ModuleValues kStartValues{{812, 1633, 2047, 3998}, {1200, 2500, 0, 4095, 77}};

sim::ModuleSetup Setup(const ModuleValues& v, sim::FaultPlan faults) {
  sim::ModuleSetup s;
  std::copy(v.inputs.begin(), v.inputs.end(), s.tables.input.begin());
  std::copy(v.holding.begin(), v.holding.end(), s.tables.holding.begin());
  s.faults = std::move(faults);
  return s;
}

sim::ServeOptions Fast(milliseconds lateBy) {
  sim::ServeOptions o;
  o.wireTime = false;
  o.turnaround = milliseconds{1};
  o.lateBy = lateBy;
  return o;
}

sim::FaultShares Mixed() {
  sim::FaultShares s;
  s.drop = 0.02;
  s.late = 0.02;
  s.badCrc = 0.04;
  s.wrongAddress = 0.04;
  s.stray = 0.04;
  s.exception = 0.02;
  return s;
}

struct LaneReport {
  int polls = 0;
  int ok = 0;
  int wrongValues = 0;
  int unreported = 0;  // a spoilt reply taken as good
  int refused = 0;     // a clean reply taken as bad
  std::string refusals;
  int excused = 0;     // polls that an earlier late reply landed in
  std::string lineUp;  // why polls and exchanges did not pair, if they did not
  std::map<std::string, int> failures;
  std::map<std::string, int> faults;
  std::chrono::nanoseconds longest{};
  int goodAfterFaults = 0;
};

bool MustFail(sim::Fault f, milliseconds lateBy) {
  switch (f) {
    case sim::Fault::Drop:
    case sim::Fault::BadCrc:
    case sim::Fault::WrongAddress:
    case sim::Fault::Exception:
      return true;
    case sim::Fault::Late:
      return lateBy > kPollBound;
    case sim::Fault::Ok:
    case sim::Fault::Stray:
      return false;
  }
  return false;
}

// A reply that comes after the bound lands in the next poll, which fails on
// it. If it is at least as long as that poll's own reply, that poll ends on
// it at once, and its own reply lands in the poll after it in turn: a write
// (8 bytes) or an input read (13) after a holding read (15) carries the
// chain on. Returns the length of the bytes that land in poll i + 1.
size_t Carried(const sim::Exchange& ex, const Poll& p, size_t landed, milliseconds lateBy) {
  const size_t expected =
      modbus::ExpectedReplyLength(FunctionOf(p.op), p.op == PollOp::Holding ? 5 : 4);
  const bool tooLate = ex.fault == sim::Fault::Late && lateBy > kPollBound;
  const bool endedEarly = landed > 0 && landed >= expected;
  return tooLate || endedEarly ? ex.reply.size() : 0;
}

void NoteRefusal(size_t i, const std::vector<Poll>& polls,
                 const std::vector<sim::Exchange>& exchanges, LaneReport& r) {
  ++r.refused;
  r.refusals += "\n  poll " + std::to_string(i) + " " + PollOpName(polls[i].op) + ": " +
                polls[i].result.Text() + "; faults up to it:";
  for (size_t j = i >= 4 ? i - 4 : 0; j <= i; ++j)
    r.refusals += std::string(" ") + sim::FaultName(exchanges[j].fault);
}

// Pairs poll i with the module's exchange i: the line is quiet and every
// request is heard once, in order.
void Judge(const std::vector<Poll>& polls, const std::vector<sim::Exchange>& exchanges,
           milliseconds lateBy, LaneReport& r) {
  if (exchanges.size() != polls.size()) {
    r.lineUp =
        std::to_string(polls.size()) + " polls, " + std::to_string(exchanges.size()) + " exchanges";
    return;
  }
  size_t landed = 0;  // bytes of an earlier reply that arrive during this poll
  for (size_t i = 0; i < polls.size(); ++i) {
    const Poll& p = polls[i];
    const sim::Exchange& ex = exchanges[i];
    if (ex.heard.size() < 2 || ex.heard[1] != FunctionOf(p.op)) {
      r.lineUp = "poll " + std::to_string(i) + " (" + PollOpName(p.op) + ") was not heard as such";
      return;
    }
    ++r.faults[sim::FaultName(ex.fault)];
    const bool mustFail = MustFail(ex.fault, lateBy);
    if (mustFail && p.result.ok()) ++r.unreported;
    if (landed > 0) ++r.excused;
    if (!mustFail && landed == 0 && !p.result.ok()) NoteRefusal(i, polls, exchanges, r);
    landed = Carried(ex, p, landed, lateBy);
  }
}

void Tally(const std::vector<Poll>& polls, LaneReport& r) {
  for (const Poll& p : polls) {
    ++r.polls;
    if (p.result.ok())
      ++r.ok;
    else
      ++r.failures[modbus::StatusText(p.result.status)];
    if (p.wrongValue) ++r.wrongValues;
    r.longest = std::max(r.longest, p.took);
  }
}

LaneReport RunLane(uint32_t seed, milliseconds lateBy, int count) {
  LaneReport r;
  SimOnPty sim;
  if (serial::Error e = sim.Open()) {
    r.lineUp = e.Text();
    return r;
  }
  sim.Start({Setup(kStartValues, sim::FaultPlan(seed, Mixed(), {})), Fast(lateBy)});
  PollLane lane(sim.Path(), kStartValues);
  if (serial::Error e = lane.Open()) {
    r.lineUp = e.Text();
    return r;
  }
  std::vector<Poll> polls;
  for (int i = 0; i < count; ++i) polls.push_back(lane.Next(kWriteEvery));
  // The last late reply may still be on its way.
  sim.WaitForExchanges(polls.size(), kHangGuard);
  sim.Stop();
  Tally(polls, r);
  Judge(polls, sim.Exchanges(), lateBy, r);

  // The faults stop: the same line, a module with the same tables, no faults.
  sim::ModuleSetup clean;
  clean.tables = sim.Tables();
  sim.Start({clean, Fast(lateBy)});
  for (int i = 0; i < 2; ++i) {
    const Poll p = lane.Next(0);
    if (p.result.ok() && !p.wrongValue) ++r.goodAfterFaults;
  }
  return r;
}

void Print(size_t lane, milliseconds lateBy, const LaneReport& r) {
  std::string faults, failures;
  for (const auto& [name, n] : r.faults) faults += " " + name + "=" + std::to_string(n);
  for (const auto& [name, n] : r.failures) failures += "; " + name + " " + std::to_string(n);
  std::printf(
      "lane %zu (late by %lld ms): %d polls, %d ok, %d wrong values, %d unreported, %d refused, "
      "%d hit by a late reply, longest %.1f ms\n  faults:%s\n  failures%s\n",
      lane, static_cast<long long>(lateBy.count()), r.polls, r.ok, r.wrongValues, r.unreported,
      r.refused, r.excused, std::chrono::duration<double, std::milli>(r.longest).count(),
      faults.c_str(), failures.c_str());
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
    EXPECT_EQ(r.lineUp, "");
    EXPECT_EQ(r.polls, PollsPerLane());
    EXPECT_EQ(r.wrongValues, 0);
    EXPECT_EQ(r.unreported, 0);
    EXPECT_EQ(r.refused, 0) << r.refusals;
    EXPECT_LT(r.longest, kHangGuard);
    EXPECT_EQ(r.goodAfterFaults, 2);
  }
}

}  // namespace
}  // namespace soak
