// The driver's state machine on the in-memory line with kelm-sim's module:
// the connection's states as the port is lost and comes back, one table of
// what happens and what must follow, with the jobs run on the test's thread
// when the test says.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "session/driver.h"
#include "tests/support/fake_backend.h"
#include "tests/support/fake_line_module.h"
#include "tests/support/fake_watcher.h"
#include "tests/support/recording_pause.h"

namespace session {
namespace {

using std::chrono::milliseconds;

const std::string kTty = "/dev/ttyUSB0";
const std::string kById = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
const std::string kOtherById = "/dev/serial/by-id/usb-1a86_USB_Serial-if00-port0";

// Jobs wait until the test runs them, as on a worker that is slow to start.
class StepExecutor : public Executor {
 public:
  void Post(std::function<void()> job) override { jobs.push_back(std::move(job)); }
  void DropPending() override { jobs.clear(); }
  void RunAll() {
    while (!jobs.empty()) {
      std::function<void()> job = std::move(jobs.front());
      jobs.pop_front();
      job();
    }
  }
  std::deque<std::function<void()>> jobs;
};

class ManualHost : public DriverHost {
 public:
  void Wake() override { ++wakes; }
  void StartRetryTimer(milliseconds delay) override { retry = delay; }
  void StopRetryTimer() override { retry.reset(); }
  std::optional<milliseconds> retry;
  int wakes = 0;
};

class RecordingOwner : public DriverOwner {
 public:
  TickPlan PlanTick() override { return {TickPlan::Kind::Poll, 1, {}}; }
  void ShowPoll(const PollResult& r) override { polls.push_back(r); }
  void ShowRefusedTick(Side, const std::string&) override {}
  void ShowLink(const LinkEvent& e) override { links.push_back(e); }
  std::vector<PollResult> polls;
  std::vector<LinkEvent> links;
};

// What happens to the line and what the operator does, one step at a time.
enum class Step {
  Tick,        // the poll clock
  AoSet,       // AO SET 1 2 3 4
  Scan,        // RTU SCAN
  Unplug,      // the adapter goes: reads and writes fail, the node is gone
  PlugBack,    // the same adapter returns
  PlugOther,   // another adapter returns under the old ttyUSB0, not under its by-id name
  BreakReads,  // the port opens, but every read finds the device gone
  FixReads,
  RetryDue,     // the retry period is over
  DeviceAdded,  // the system reports a serial device added
  Hold,         // the steps after this one leave their jobs waiting
  RunJobs,      // the waiting jobs run
  CloseCom,     // CLOSE COM
};

struct Case {
  const char* name;
  std::vector<Step> steps;
  std::vector<LinkState> states;  // after each step
  // Devices opened after OPEN COM, in order.
  std::vector<std::string> opens;
  int lostSaid;
  int backSaid;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

using S = Step;
using L = LinkState;

const Case kCases[] = {
    {"LossWhilePolling",
     {S::Tick, S::Unplug, S::Tick, S::Tick, S::RetryDue, S::PlugBack, S::RetryDue},
     {L::Open, L::Open, L::Lost, L::Lost, L::Lost, L::Lost, L::Open},
     {kById, kById, kById},
     1,
     1},
    {"LossDuringAoSet",
     {S::Unplug, S::AoSet, S::PlugBack, S::RetryDue},
     {L::Open, L::Lost, L::Lost, L::Open},
     {kById, kById},
     1,
     1},
    {"LossDuringAScan",
     {S::Unplug, S::Scan, S::PlugBack, S::RetryDue},
     {L::Open, L::Lost, L::Lost, L::Open},
     {kById, kById},
     1,
     1},
    {"ReturnDuringABackOff",
     {S::Unplug, S::Tick, S::PlugBack, S::DeviceAdded},
     {L::Open, L::Lost, L::Lost, L::Open},
     {kById, kById},
     1,
     1},
    // The try that runs when the device is added may have looked too early:
    // the next one follows at once, not a second later.
    {"DeviceAddedWhileATryRuns",
     {S::Unplug, S::Tick, S::Hold, S::RetryDue, S::DeviceAdded, S::RunJobs, S::PlugBack,
      S::RetryDue, S::RunJobs},
     {L::Open, L::Lost, L::Lost, L::Reopening, L::Reopening, L::Lost, L::Lost, L::Reopening,
      L::Open},
     {kById, kById, kById, kById},
     1,
     1},
    {"CloseComWhileReopening",
     {S::Unplug, S::Tick, S::Hold, S::RetryDue, S::CloseCom, S::PlugBack, S::RunJobs, S::RetryDue,
      S::DeviceAdded},
     {L::Open, L::Lost, L::Lost, L::Reopening, L::Closed, L::Closed, L::Closed, L::Closed,
      L::Closed},
     {kById},
     1,
     0},
    {"CloseComDuringABackOff",
     {S::Unplug, S::Tick, S::CloseCom, S::PlugBack, S::RetryDue, S::DeviceAdded},
     {L::Open, L::Lost, L::Closed, L::Closed, L::Closed, L::Closed},
     {kById},
     1,
     0},
    // A port that opens and fails at once is tried again a period later,
    // not over and over.
    {"APortLostAgainRightAfterItCameBack",
     {S::BreakReads, S::Tick, S::FixReads, S::RetryDue},
     {L::Open, L::Lost, L::Lost, L::Open},
     {kById, kById},
     2,
     2},
    {"AnAdapterUnderAnotherByIdNameIsNotTaken",
     {S::Unplug, S::Tick, S::PlugOther, S::DeviceAdded, S::RetryDue, S::PlugBack, S::RetryDue},
     {L::Open, L::Lost, L::Lost, L::Lost, L::Lost, L::Lost, L::Open},
     {kById, kById, kById, kById},
     1,
     1},
};

class DriverTable : public ::testing::TestWithParam<Case> {
 protected:
  DriverTable() {
    module.Serve(sim::ModuleSetup{});
    module.Attach(*line);
    Build(Recovery::Link);
  }

  void Build(Recovery recovery) {
    driver.reset();
    DriverParts parts;
    parts.session.backend = std::make_unique<serial::FakeBackend>(line);
    parts.session.resolve = [](int) { return kTty; };
    // Discovery knows the adapter on ttyUSB0 by its by-id name.
    parts.session.stableName = [](int, const std::string& device) {
      return device == kTty ? kById : device;
    };
    parts.session.pause = std::make_unique<test_support::RecordingPause>(pauses);
    auto executor = std::make_unique<StepExecutor>();
    jobs = executor.get();
    parts.executor = std::move(executor);
    auto w = std::make_unique<test_support::FakeWatcher>(&watcherStarts);
    watcher = w.get();
    parts.watcher = std::move(w);
    parts.options.recovery = recovery;
    driver = std::make_unique<Driver>(std::move(parts), host, owner);
  }

  void OpenCom() {
    std::optional<OpenResult> opened;
    driver->Open({0, ""}, RateOptions(2), [&](const OpenResult& r) { opened = r; });
    jobs->RunAll();
    ASSERT_TRUE(opened && !opened->error) << (opened ? opened->error.Text() : "no result");
    ASSERT_EQ(driver->State(), LinkState::Open);
    line->events.clear();
  }

  void Do(Step step) {
    switch (step) {
      case S::Tick:
        driver->Tick();
        break;
      case S::AoSet:
        driver->WriteOutputs(1, {1, 2, 3, 4},
                             [this](const WriteResult& r) { writes.push_back(r); });
        break;
      case S::Scan:
        driver->Scan({}, [this](const ScanResult& r) { scans.push_back(r); });
        break;
      case S::Unplug:
        line->lost = true;
        line->absent = {kTty, kById};
        break;
      case S::PlugBack:
        line->lost = false;
        line->absent.clear();
        break;
      case S::PlugOther:
        line->lost = false;
        line->absent = {kById};  // ttyUSB0 is there again, but it is another adapter
        break;
      case S::BreakReads:
        line->readError = serial::MakeError(serial::ErrorKind::DeviceLost, kById, "EIO");
        break;
      case S::FixReads:
        line->readError = {};
        break;
      case S::RetryDue:
        driver->RetryDue();
        break;
      case S::DeviceAdded:
        watcher->DeviceAdded();
        break;
      case S::Hold:
        hold = true;
        break;
      case S::RunJobs:
        jobs->RunAll();
        break;
      case S::CloseCom:
        driver->Close();
        break;
    }
    if (!hold) jobs->RunAll();
  }

  std::vector<std::string> Opens() const {
    std::vector<std::string> opens;
    for (const std::string& e : line->events)
      if (e.rfind("open ", 0) == 0) opens.push_back(e.substr(5));
    return opens;
  }

  std::shared_ptr<serial::FakeLine> line = std::make_shared<serial::FakeLine>();
  test_support::FakeLineModule module;
  test_support::PauseLog pauses;
  ManualHost host;
  RecordingOwner owner;
  StepExecutor* jobs = nullptr;
  test_support::FakeWatcher* watcher = nullptr;
  int watcherStarts = 0;
  bool hold = false;
  std::vector<WriteResult> writes;
  std::vector<ScanResult> scans;
  std::unique_ptr<Driver> driver;
};

TEST_P(DriverTable, StatesFollowTheLine) {
  const Case& c = GetParam();
  ASSERT_EQ(c.steps.size(), c.states.size());
  ASSERT_NO_FATAL_FAILURE(OpenCom());
  for (size_t i = 0; i < c.steps.size(); ++i) {
    Do(c.steps[i]);
    EXPECT_EQ(LinkStateName(driver->State()), std::string(LinkStateName(c.states[i])))
        << "after step " << i;
  }
  EXPECT_EQ(Opens(), c.opens);
  int lost = 0;
  int back = 0;
  for (const LinkEvent& e : owner.links) (e.kind == LinkEvent::Kind::Lost ? lost : back)++;
  EXPECT_EQ(lost, c.lostSaid);
  EXPECT_EQ(back, c.backSaid);
  // Whatever happened, the ttyUSB0 that another adapter may now have was
  // never opened after the loss, and a closed link leaves the port closed.
  for (const std::string& device : Opens()) EXPECT_NE(device, kTty);
  if (driver->State() == LinkState::Closed) {
    EXPECT_FALSE(line->open);
    EXPECT_FALSE(host.retry);
    EXPECT_FALSE(watcher->Watching());
  }
  if (driver->State() == LinkState::Open) {
    EXPECT_TRUE(line->open);
    EXPECT_FALSE(watcher->Watching());
  }
}

INSTANTIATE_TEST_SUITE_P(Driver, DriverTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The loss closes the dead descriptor before anything else, is said once
// with the system's reason, and the ticks send nothing until the port is
// back; the first poll then goes out at once, not at the next tick.
TEST_F(DriverTable, ALostPortIsClosedSaidOnceAndPolledAgainAtOnce) {
  ASSERT_NO_FATAL_FAILURE(OpenCom());
  driver->Tick();
  jobs->RunAll();
  ASSERT_EQ(owner.polls.size(), 1u);
  line->events.clear();
  Do(S::Unplug);
  Do(S::Tick);
  ASSERT_EQ(owner.polls.size(), 2u);
  EXPECT_EQ(owner.polls.back().outcome.kind, OutcomeKind::PortError);
  // CloseModbus drops DTR, then RTS, then closes; then the first try.
  EXPECT_EQ(line->events, (std::vector<std::string>{"dtr 0", "rts 0", "close", "open " + kById}));
  ASSERT_EQ(owner.links.size(), 1u);
  EXPECT_EQ(owner.links[0].kind, LinkEvent::Kind::Lost);
  EXPECT_EQ(owner.links[0].reopenAs, kById);
  EXPECT_EQ(owner.links[0].record.direction, Direction::Link);
  EXPECT_NE(text::English(owner.links[0].record.note).find("port lost"), std::string::npos)
      << text::English(owner.links[0].record.note);
  ASSERT_TRUE(host.retry);
  EXPECT_LE(*host.retry, milliseconds{1000});
  EXPECT_EQ(watcherStarts, 1);

  const size_t written = line->writes.size();
  for (int i = 0; i < 5; ++i) Do(S::Tick);
  EXPECT_EQ(line->writes.size(), written);
  EXPECT_EQ(owner.polls.size(), 2u);

  Do(S::PlugBack);
  Do(S::RetryDue);
  ASSERT_EQ(driver->State(), LinkState::Open);
  EXPECT_EQ(owner.links.back().kind, LinkEvent::Kind::Back);
  EXPECT_EQ(owner.links.back().attempts, 2);
  ASSERT_EQ(owner.polls.size(), 3u);  // polled at once
  EXPECT_TRUE(owner.polls.back().outcome.ok());
  EXPECT_EQ(line->configured.back(), RateOptions(2).line);  // at the rate it ran
}

// Without link recovery (kelmctl without --reconnect) the loss is said and
// the port closed, and nothing tries to open it again.
TEST_F(DriverTable, WithoutRecoveryALostPortStaysLost) {
  Build(Recovery::None);
  ASSERT_NO_FATAL_FAILURE(OpenCom());
  Do(S::Unplug);
  Do(S::Tick);
  EXPECT_EQ(driver->State(), LinkState::Lost);
  EXPECT_EQ(owner.links.size(), 1u);
  Do(S::PlugBack);
  Do(S::DeviceAdded);
  Do(S::RetryDue);
  EXPECT_EQ(driver->State(), LinkState::Lost);
  EXPECT_EQ(Opens(), std::vector<std::string>{});
  EXPECT_EQ(watcherStarts, 0);
  EXPECT_FALSE(host.retry);
}

// A command while the port is lost sends nothing and says why at once.
TEST_F(DriverTable, ACommandWhileLostIsRefusedAtOnce) {
  ASSERT_NO_FATAL_FAILURE(OpenCom());
  Do(S::Unplug);
  Do(S::Tick);
  const size_t written = line->writes.size();
  Do(S::AoSet);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].outcome.kind, OutcomeKind::NotOpen);
  EXPECT_NE(OutcomeText(writes[0].outcome).find("being opened again"), std::string::npos)
      << OutcomeText(writes[0].outcome);
  EXPECT_EQ(line->writes.size(), written);
  EXPECT_FALSE(driver->Busy());
}

// Shutting down while a try waits: the try never opens the port, and the
// retry timer and the watcher are gone.
TEST_F(DriverTable, ShutDownWhileReopeningOpensNothing) {
  ASSERT_NO_FATAL_FAILURE(OpenCom());
  Do(S::Unplug);
  Do(S::Tick);
  Do(S::PlugBack);
  hold = true;
  Do(S::RetryDue);
  ASSERT_EQ(driver->State(), LinkState::Reopening);
  driver->ShutDown();
  jobs->RunAll();
  EXPECT_EQ(driver->State(), LinkState::Closed);
  EXPECT_FALSE(line->open);
  EXPECT_EQ(Opens(), std::vector<std::string>{kById});
  EXPECT_FALSE(host.retry);
  EXPECT_FALSE(watcher->Watching());
}

}  // namespace
}  // namespace session
