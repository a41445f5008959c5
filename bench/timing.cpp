#include "bench/timing.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/stats.h"
#include "bench/transactions.h"
#include "config/config_commands.h"
#include "modbus/master.h"
#include "serial/link.h"
#include "serial/posix_backend.h"
#include "serial/pseudo_terminal.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t kBusyPasses = 400'000'000;
constexpr double kTimeoutMsPerFactor = 200;
constexpr double kPauseMsPerFactor = 100;
constexpr double kTargetDeviation = 20;  // percent

struct FactorRun {
  int position;  // port list position: COM<position + 1>
  int32_t factor;
  int reps;
};

// Wall and CPU time of repeated runs of one wait.
struct Timed {
  std::vector<double> wallMs;
  double cpuMs = 0;
};

Timed TimeRuns(int reps, const std::function<void()>& run) {
  Timed t;
  const auto cpu0 = ThreadCpuTime();
  for (int i = 0; i < reps; ++i) {
    const auto t0 = Clock::now();
    run();
    t.wallMs.push_back(Milliseconds(Clock::now() - t0));
  }
  t.cpuMs = Milliseconds(ThreadCpuTime() - cpu0);
  return t;
}

double WorstDeviation(const Summary& s, double target) {
  return std::max(std::abs(s.min - target), std::abs(s.max - target)) * 100.0 / target;
}

void PrintTimedHeader(std::ostream& out, const char* title) {
  out << "\n== " << title << " ==\n"
      << "factor  port   runs  target ms  median ms   min ms   max ms  median dev  worst dev"
         "  cpu share  within 20 %\n";
}

void PrintTimedRow(std::ostream& out, int32_t factor, const std::string& port, const Timed& t,
                   double target) {
  const Summary s = Summarize(t.wallMs);
  double wall = 0;
  for (double w : t.wallMs) wall += w;
  const double worst = WorstDeviation(s, target);
  char line[256];
  std::snprintf(line, sizeof line,
                "%6d  %-5s %5zu %10.0f %10.1f %8.1f %8.1f %11s %9.1f %% %8.1f %%  %s\n", factor,
                port.c_str(), s.n, target, s.median, s.min, s.max,
                DeviationPercent(s.median, target).c_str(), worst, 100.0 * t.cpuMs / wall,
                worst <= kTargetDeviation ? "met" : "MISSED");
  out << line;
}

// What the tool wrote to nobody piles up on the master side; take it away.
void Drain(int fd) {
  uint8_t chunk[256];
  while (::read(fd, chunk, sizeof chunk) > 0) {
  }
}

bool Refuse(std::ostream& out, const std::string& why) {
  out << "cannot measure: " << why << "\n";
  return false;
}

bool TimeoutRow(std::ostream& out, const FactorRun& run) {
  serial::PseudoTerminal pty;
  if (const serial::Error e = pty.Open()) return Refuse(out, e.Text());
  const std::string device = pty.SlavePath();
  serial::Link link(std::make_unique<serial::PosixBackend>(), [device](int) { return device; });
  link.FillDelayFactor();
  if (const serial::Error e = link.OpenModbus(serial::ModuleLine(19200), run.position))
    return Refuse(out, e.Text());
  if (link.TimingFactor() != run.factor) return Refuse(out, "unexpected timing factor");
  modbus::Module1 module;
  modbus::Master master(module, link);
  bool allTimedOut = true;
  const Timed t = TimeRuns(run.reps, [&] {
    Drain(pty.MasterFd());
    allTimedOut =
        master.ReadHoldingRegisters(kBusAddress, 0, 5, 0).status == modbus::Status::Timeout &&
        allTimedOut;
  });
  PrintTimedRow(out, run.factor, "COM" + std::to_string(run.position + 1), t,
                kTimeoutMsPerFactor * run.factor);
  if (!allTimedOut) out << "        (some runs ended otherwise than by the time-out)\n";
  out << "        polls counted in the last run: " << module.WaitCount << "\n";
  link.CloseModbus();
  return allTimedOut;
}

}  // namespace

void PrintCoreShare(std::ostream& out) {
  const auto cpu0 = ThreadCpuTime();
  const auto t0 = Clock::now();
  for (int64_t i = 0; i < kBusyPasses; ++i) __asm__ __volatile__("" ::: "memory");
  const double wall = Milliseconds(Clock::now() - t0);
  const double cpu = Milliseconds(ThreadCpuTime() - cpu0);
  out << "\nbusy loop of " << kBusyPasses / 1'000'000 << " M passes: " << Fixed(wall, 0)
      << " ms wall, " << Fixed(cpu, 0) << " ms CPU: this thread had " << Fixed(100 * cpu / wall, 0)
      << " % of a core\n";
}

bool RunReplyTimeouts(std::ostream& out) {
  PrintTimedHeader(out,
                   "reply time-out, ReadHoldingRegisters 0/5 on a silent line, target f x 200 ms");
  constexpr FactorRun kRuns[] = {{0, 1, 10}, {1, 2, 10}, {5, 12, 3}};
  bool ok = true;
  for (const FactorRun& run : kRuns) ok = TimeoutRow(out, run) && ok;
  return ok;
}

void RunPauses(std::ostream& out) {
  PrintTimedHeader(out, "configuration pause, config::PacedPause, target f x 100 ms");
  constexpr FactorRun kRuns[] = {{0, 1, 10}, {5, 12, 3}};
  config::PacedPause pause;
  for (const FactorRun& run : kRuns) {
    const Timed t = TimeRuns(run.reps, [&] { pause.Run(run.factor); });
    PrintTimedRow(out, run.factor, "-", t, kPauseMsPerFactor * run.factor);
  }
}

}  // namespace bench
