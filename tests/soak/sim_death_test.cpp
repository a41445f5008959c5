// The simulator dies while the master polls it: either its serve loop stops
// (the line stays, nobody answers) or its end of the pseudo terminal closes
// too, as when the simulator's process ends. Each poll after that must fail
// within its bound, and once a new simulator is up on a new line, closing
// and reopening the link must bring the polls back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>

#include "poll_lane.h"
#include "sim/served_module.h"
#include "soak_setup.h"

namespace soak {
namespace {

using std::chrono::milliseconds;

constexpr size_t kLivePolls = 40;
constexpr int kDeadPolls = 6;
constexpr int kPollsAfterReopen = 10;

const ModuleValues kValues{{100, 200, 300, 400}, {11, 22, 33, 44, 55}};

sim::ServeStart Start(size_t dieAfter, bool hangUp) {
  sim::ServeStart s;
  s.setup = ModuleHolding(kValues);
  s.serve.wireTime = false;
  s.dieAfter = dieAfter;
  s.hangUpOnDeath = hangUp;
  return s;
}

struct Death {
  const char* name;
  bool hangUp;
  modbus::Status lastStatus;  // what the polls end up reporting
};

void PrintTo(const Death& d, std::ostream* os) {
  *os << d.name;
}

class SimDeathTest : public ::testing::TestWithParam<Death> {};

double Ms(std::chrono::nanoseconds d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

TEST_P(SimDeathTest, PollsFailInTimeAndResumeAfterReopen) {
  sim::ServedModule first;
  ASSERT_TRUE(first.Open().ok());
  first.Start(Start(kLivePolls, GetParam().hangUp));
  PollLane lane(first.Path(), kValues);
  ASSERT_TRUE(lane.Open().ok());

  // The simulator dies right after its last exchange; the lane keeps polling.
  // That last reply may be lost with the line, as a dying process's may be.
  for (size_t i = 0; i + 1 < kLivePolls; ++i) {
    const Poll p = lane.Next(0);
    ASSERT_TRUE(p.result.ok()) << "poll " << i << ": " << p.result.Text();
  }
  EXPECT_FALSE(lane.Next(0).wrongValue);
  modbus::Status last = modbus::Status::Ok;
  std::chrono::nanoseconds longest{};
  for (int i = 0; i < kDeadPolls; ++i) {
    const Poll p = lane.Next(0);
    EXPECT_FALSE(p.result.ok()) << "poll " << i << " after the death";
    EXPECT_FALSE(p.wrongValue);
    EXPECT_LT(p.lasted, kLongestPoll) << p.result.Text();
    longest = std::max(longest, p.lasted);
    last = p.result.status;
  }
  EXPECT_EQ(last, GetParam().lastStatus) << modbus::StatusText(last);
  std::printf("%s: longest failed poll %.1f ms, last: %s\n", GetParam().name, Ms(longest),
              modbus::StatusText(last));

  sim::ServedModule second;
  ASSERT_TRUE(second.Open().ok());
  second.Start(Start(0, false));
  const serial::Error e = lane.Reopen(second.Path());
  ASSERT_TRUE(e.ok()) << e.Text();
  for (int i = 0; i < kPollsAfterReopen; ++i) {
    const Poll p = lane.Next(0);
    EXPECT_TRUE(p.result.ok()) << "poll " << i << " after the reopen: " << p.result.Text();
    EXPECT_FALSE(p.wrongValue);
  }
}

INSTANTIATE_TEST_SUITE_P(Soak, SimDeathTest,
                         ::testing::Values(Death{"ServeLoopStopped", false,
                                                 modbus::Status::Timeout},
                                           Death{"LineClosed", true, modbus::Status::PortError}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace soak
