/*
 * Measures how long reply time-outs, configuration pauses and cancelled waits really take, and
 * prints them against their targets. TimeRuns() repeats a wait and gathers wall time, CPU time,
 * wake-ups and system calls, which PrintTimedRow() turns into a table row; TimeCancels() and
 * PrintCancelRow() do the like for waits ended from another thread. The serial cases open a pseudo
 * terminal that nothing answers on and run the link and master over it. A missed target shows in
 * the text alone: the returned bools tell whether set-up worked and the waits ended as expected.
 */
#include "bench/timing.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/stats.h"
#include "bench/thread_counters.h"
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
constexpr double kTargetDeviation = 1;  // percent
// A silent time-out of factor 1 is one wait; its neighbours may add one or two.
constexpr double kTargetTimeoutWakeUps = 3;
constexpr double kTargetCancelMs = 5;

struct FactorRun {
  int position;  // port list position: COM<position + 1>
  int32_t factor;
  int reps;
};

// Wall and CPU time of repeated runs of one wait, with the wake-ups and
// system calls of the last run.
struct Timed {
  std::vector<double> wallMs;
  double cpuMs = 0;
  double wakeUps = 0;     // per run
  int64_t syscalls = -1;  // in the last run, counted on its own
};

// Runs the wait `reps` times, which must not be zero, then once more with the system call counter
// open, so that tracing does not weigh on the times.
Timed TimeRuns(int reps, const std::function<void()>& run) {
  Timed t;
  const ThreadCounters before = CountThread();
  for (int i = 0; i < reps; ++i) {
    const auto t0 = Clock::now();
    run();
    t.wallMs.push_back(Milliseconds(Clock::now() - t0));
  }
  // Taken before the extra run, so CPU time and wake-ups cover the clocked runs alone; the CPU
  // time is their sum, the wake-ups an average.
  const ThreadCounters spent = CountThread() - before;
  t.cpuMs = Milliseconds(spent.cpu);
  t.wakeUps = static_cast<double>(spent.wakeUps) / reps;
  const SyscallCounter counter;
  const int64_t calls0 = counter.Count();
  run();
  const int64_t calls1 = counter.Count();
  // The second Count() includes its own read: 12 and then 20 means 7 calls by the run. Without a
  // counter the -1 stays and prints as a dash.
  if (calls0 >= 0 && calls1 >= 0) t.syscalls = calls1 - calls0 - 1;
  return t;
}

double WorstDeviation(const Summary& s, double target) {
  // The extremes decide, not the median: 199 to 203 ms against 200 gives 1.5 %, which misses the 1
  // % bound.
  return std::max(std::abs(s.min - target), std::abs(s.max - target)) * 100.0 / target;
}

void PrintTimedHeader(std::ostream& out, const char* title) {
  out << "\n== " << title << " ==\n"
      << "factor  port   runs  target ms  median ms   min ms   max ms  median dev  worst dev"
         "  cpu share  wake/run  sys/run  within 1 %\n";
}

void PrintTimedRow(std::ostream& out, int32_t factor, const std::string& port, const Timed& t,
                   double target) {
  const Summary s = Summarize(t.wallMs);
  double wall = 0;
  // The CPU time is a total over the runs, so the share needs their summed wall time.
  for (double w : t.wallMs) wall += w;
  const double worst = WorstDeviation(s, target);
  char line[256];
  std::snprintf(line, sizeof line,
                "%6d  %-5s %5zu %10.0f %10.1f %8.1f %8.1f %11s %9.1f %% %8.3f %% %9.1f %8s  %s\n",
                factor, port.c_str(), s.n, target, s.median, s.min, s.max,
                DeviationPercent(s.median, target).c_str(), worst, 100.0 * t.cpuMs / wall,
                t.wakeUps, t.syscalls < 0 ? "-" : std::to_string(t.syscalls).c_str(),
                worst <= kTargetDeviation ? "met" : "MISSED");
  out << line;
}

// What the tool wrote to nobody piles up on the master side; take it away.
void Drain(int fd) {
  uint8_t chunk[256];
  // Ends at the first read that brings nothing, so the descriptor must be non-blocking; otherwise
  // an empty terminal would hold the bench here.
  while (::read(fd, chunk, sizeof chunk) > 0) {
  }
}

std::string Pad(std::string s, size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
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
  // The target is computed from the table's factor, so a link that chose another one would be
  // judged against the wrong time.
  if (link.TimingFactor() != run.factor) return Refuse(out, "unexpected timing factor");
  modbus::Module1 module;
  modbus::Master master(module, link);
  bool allTimedOut = true;
  const Timed t = TimeRuns(run.reps, [&] {
    Drain(pty.MasterFd());
    // The call stands left of && so that it still runs after an earlier run has failed.
    allTimedOut =
        master.ReadHoldingRegisters(kBusAddress, 0, 5, 0).status == modbus::Status::Timeout &&
        allTimedOut;
  });
  // Position 5 prints as COM6, and its factor 12 makes the target 2400 ms.
  PrintTimedRow(out, run.factor, "COM" + std::to_string(run.position + 1), t,
                kTimeoutMsPerFactor * run.factor);
  if (!allTimedOut) out << "        (some runs ended otherwise than by the time-out)\n";
  out << "        polls counted in the last run: " << module.WaitCount;
  if (run.factor == 1)
    out << "; wake-ups per time-out " << Fixed(t.wakeUps, 1) << " (target 1 to "
        << Fixed(kTargetTimeoutWakeUps, 0) << ") "
        << (t.wakeUps >= 1 && t.wakeUps <= kTargetTimeoutWakeUps ? "met" : "MISSED");
  out << "\n";
  link.CloseModbus();
  return allTimedOut;
}

}  // namespace

void PrintCoreShare(std::ostream& out) {
  const auto cpu0 = ThreadCpuTime();
  const auto t0 = Clock::now();
  // The empty asm statement keeps the optimizer from dropping a loop that has no effect.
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
  // TimeoutRow() comes first, so one failed row does not skip the rest.
  for (const FactorRun& run : kRuns) ok = TimeoutRow(out, run) && ok;
  return ok;
}

void RunPauses(std::ostream& out) {
  PrintTimedHeader(out, "configuration pause, config::PacedPause, target f x 100 ms");
  constexpr FactorRun kRuns[] = {{0, 1, 10}, {5, 12, 3}};
  serial::CancelFlag cancel;  // as the session hands over
  config::PacedPause pause(&cancel);
  for (const FactorRun& run : kRuns) {
    const Timed t = TimeRuns(run.reps, [&] { pause.Run(run.factor); });
    PrintTimedRow(out, run.factor, "-", t, kPauseMsPerFactor * run.factor);
  }
}

namespace {

// From Cancel() on another thread to the cancelled wait's return on this one.
struct CancelRun {
  std::vector<double> ms;
  bool allCancelled = true;
};

// `wait` must return true when it was ended by the cancel. Each run starts a fresh thread that
// sleeps 50 ms before it cancels.
template <typename Wait>
void TimeCancels(int reps, CancelRun& r, serial::CancelFlag& cancel, Wait wait) {
  for (int i = 0; i < reps; ++i) {
    std::atomic<int64_t> cancelledAt{0};
    std::thread canceller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      // Stamped before Cancel(), so the cost of the call itself is part of the figure.
      cancelledAt = Clock::now().time_since_epoch().count();
      cancel.Cancel();
    });
    const bool cancelled = wait();
    const auto returned = Clock::now();
    // The end is stamped already, so the join adds nothing to it. The flag is reset only after the
    // join, or a late Cancel() could reach into the next run.
    canceller.join();
    cancel.Reset();
    r.allCancelled = r.allCancelled && cancelled;
    // After the join the stamp is certainly set; a wait that ended before it gives a negative
    // figure.
    r.ms.push_back(Milliseconds(returned - Clock::time_point(Clock::duration(cancelledAt.load()))));
  }
}

void PrintCancelRow(std::ostream& out, const char* what, const CancelRun& r) {
  const Summary s = Summarize(r.ms);
  out << Pad(what, 44) << "median " << Fixed(s.median, 3) << " ms, max " << Fixed(s.max, 3)
      << " ms over " << s.n << " runs (target <= " << Fixed(kTargetCancelMs, 0) << " ms) "
      << (s.max <= kTargetCancelMs && r.allCancelled ? "met" : "MISSED")
      << (r.allCancelled ? "" : "; some waits were not cancelled") << "\n";
}

}  // namespace

bool RunCancels(std::ostream& out) {
  out << "\n== cancel to return: Cancel() from another thread 50 ms into the wait ==\n";
  serial::PseudoTerminal pty;
  if (const serial::Error e = pty.Open()) return Refuse(out, e.Text());
  const std::string device = pty.SlavePath();
  serial::CancelFlag cancel;
  serial::Link link(std::make_unique<serial::PosixBackend>(), [device](int) { return device; });
  link.RS232.WatchCancel(&cancel);
  link.FillDelayFactor();
  if (const serial::Error e = link.OpenModbus(serial::ModuleLine(19200), 5))
    return Refuse(out, e.Text());
  modbus::Module1 module;
  modbus::Master master(module, link, &cancel);
  CancelRun reply;
  TimeCancels(10, reply, cancel, [&] {
    Drain(pty.MasterFd());
    return master.ReadHoldingRegisters(kBusAddress, 0, 5, 0).status == modbus::Status::Cancelled;
  });
  PrintCancelRow(out, "reply wait, COM6 (a 2.4 s bound)", reply);
  link.CloseModbus();
  CancelRun pause;
  config::PacedPause paced(&cancel);
  // A false from Run() counts as cancelled here, hence the negation; a pause that runs its full
  // 1.2 s counts as not cancelled.
  TimeCancels(10, pause, cancel, [&] { return !paced.Run(12); });
  PrintCancelRow(out, "configuration pause, factor 12 (1.2 s)", pause);
  return reply.allCancelled && pause.allCancelled;
}

}  // namespace bench
