#include "bench/round_trip.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "bench/client.h"
#include "bench/sim_peer.h"
#include "bench/stats.h"
#include "bench/thread_counters.h"
#include "bench/transactions.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWarmUp = 2;  // per block
constexpr std::chrono::milliseconds kBetweenExchanges{10};
constexpr int kBlocks = 5;
constexpr uint32_t kTargetBaud = 19200;
constexpr double kTargetOverFloorMs = 1.0;
// The round trip may be this much longer than libmodbus's; medians of the
// same client differ by about as much from run to run.
constexpr double kTargetOverLibmodbusMs = 0.05;
constexpr double kTargetCpuRatio = 0.6;  // tolvane's CPU per exchange over libmodbus's
// Wake-ups per exchange; at 4800 baud a reply's bytes come far apart.
double TargetWakeUps(uint32_t baud) {
  return baud <= 4800 ? 8 : 4;
}

struct Cell {
  const char* client = "";
  Summary rttMs;
  double cpuUsPerExchange = 0;
  double syscalls = -1;  // per exchange; -1: not counted on this machine
  std::string notCounted;
  double wakeUps = 0;
  double polls = -1;  // per exchange, where the client counts them
  int failures = 0;
  std::string firstError;
};

// What the blocks of one client and transaction add up to.
struct Tally {
  std::vector<double> rttMs;
  ThreadCounters spent;
  int64_t syscalls = 0;
  int counted = 0;  // exchanges whose system calls were counted
  std::string notCounted;
  int64_t polls = 0;
  bool polled = false;
  int failures = 0;
  std::string firstError;
};

constexpr int kSyscallExchanges = 10;

// Longer than the silence an RTU master keeps between frames (8 ms at 4800
// baud), outside the measured part: the clients' replies are compared, not
// whether they keep that silence.
void Rest() {
  std::this_thread::sleep_for(kBetweenExchanges);
}

// What reading the counters costs by itself, taken off every exchange.
std::chrono::nanoseconds CountingCost() {
  std::chrono::nanoseconds total{};
  constexpr int kTimes = 20;
  for (int i = 0; i < kTimes; ++i) {
    const ThreadCounters a = CountThread();
    total += (CountThread() - a).cpu;
  }
  return total / kTimes;
}

void MeasureBlock(Client& c, const Transaction& t, int exchanges, Tally& tally) {
  static const std::chrono::nanoseconds kCountingCost = CountingCost();
  for (int i = 0; i < kWarmUp; ++i) c.Run(t);
  for (int i = 0; i < exchanges; ++i) {
    Rest();
    const ThreadCounters before = CountThread();
    const auto t0 = Clock::now();
    const bool ok = c.Run(t);
    const auto t1 = Clock::now();
    const ThreadCounters spent = CountThread() - before;
    tally.spent.cpu += spent.cpu - kCountingCost;
    tally.spent.wakeUps += spent.wakeUps;
    tally.rttMs.push_back(Milliseconds(t1 - t0));
    tally.polls += c.Polls();
    tally.polled = c.Polls() >= 0;
    if (!ok && tally.failures++ == 0) tally.firstError = c.LastError();
  }
}

// The system calls, in a block of their own: counting them makes each call
// dearer, which would weigh on the CPU of the client that makes the most.
void CountSyscalls(Client& c, const Transaction& t, Tally& tally) {
  c.Run(t);
  const SyscallCounter counter;
  for (int i = 0; i < kSyscallExchanges; ++i) {
    Rest();
    const int64_t before = counter.Count();
    c.Run(t);
    const int64_t after = counter.Count();
    if (before < 0 || after < 0) {
      tally.notCounted = counter.Why();
      return;
    }
    tally.syscalls += after - before - 1;  // the second Count() is a call of its own
    ++tally.counted;
  }
}

Cell CellOf(const Client& c, const Tally& tally) {
  Cell cell;
  cell.client = c.Name();
  cell.rttMs = Summarize(tally.rttMs);
  const auto n = static_cast<double>(std::max<size_t>(tally.rttMs.size(), 1));
  cell.cpuUsPerExchange = Milliseconds(tally.spent.cpu) * 1000.0 / n;
  if (tally.counted > 0) cell.syscalls = static_cast<double>(tally.syscalls) / tally.counted;
  cell.notCounted = tally.notCounted;
  cell.wakeUps = static_cast<double>(tally.spent.wakeUps) / n;
  if (tally.polled) cell.polls = static_cast<double>(tally.polls) / n;
  cell.failures = tally.failures;
  cell.firstError = tally.firstError;
  return cell;
}

std::vector<std::unique_ptr<Client>> Clients() {
  std::vector<std::unique_ptr<Client>> clients;
  clients.push_back(MakeTolvaneClient());
  if (auto lib = MakeLibmodbusClient()) clients.push_back(std::move(lib));
  clients.push_back(MakePollFloorClient());
  clients.push_back(MakeCallsFloorClient());
  return clients;
}

std::string Pad(std::string s, size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

std::string Right(const std::string& s, size_t width) {
  return s.size() < width ? std::string(width - s.size(), ' ') + s : s;
}

void PrintHeader(std::ostream& out, const RateRun& rate, const sim::ServeOptions& o) {
  out << "\n== " << rate.baud << " baud, 8N2: " << rate.exchanges
      << " exchanges per transaction and client; module turnaround " << Milliseconds(o.turnaround)
      << " ms, reply paced at 11 bits/byte ==\n";
  out << Pad("transaction", 28) << Pad("client", 12) << Right("median", 8) << Right("p95", 8)
      << Right("limit", 8) << Right("ratio", 7) << Right("floor", 8) << Right("+floor", 8)
      << Right("cpu/tx", 9) << Right("sys/tx", 8) << Right("wake/tx", 8) << Right("polls", 7)
      << Right("fails", 6) << "\n";
  out << Pad("", 40) << Right("ms", 8) << Right("ms", 8) << Right("ms", 8) << Right("", 7)
      << Right("ms", 8) << Right("ms", 8) << Right("us", 9) << "\n";
}

// limit: request + turnaround + reply on the wire. floor: turnaround + reply,
// all a pseudo terminal can impose, since it hands the request over at once.
void PrintCell(std::ostream& out, const Transaction& t, const Cell& c, const PhysicalLimit& lim,
               bool first) {
  const double limit = Milliseconds(lim.Total());
  const double floor = Milliseconds(lim.turnaround + lim.reply);
  out << Pad(first ? t.name : "", 28) << Pad(c.client, 12) << Right(Fixed(c.rttMs.median, 2), 8)
      << Right(Fixed(c.rttMs.p95, 2), 8) << Right(Fixed(limit, 2), 8)
      << Right(Fixed(c.rttMs.median / limit, 2), 7) << Right(Fixed(floor, 2), 8)
      << Right(Fixed(c.rttMs.median - floor, 2), 8) << Right(Fixed(c.cpuUsPerExchange, 0), 9)
      << Right(c.syscalls < 0 ? "-" : Fixed(c.syscalls, 1), 8) << Right(Fixed(c.wakeUps, 1), 8)
      << Right(c.polls < 0 ? "-" : Fixed(c.polls, 0), 7) << Right(std::to_string(c.failures), 6)
      << "\n";
  if (c.failures > 0) out << Pad("", 40) << "first failure: " << c.firstError << "\n";
}

const char* Verdict(bool met) {
  return met ? "met" : "MISSED";
}

// The worst of each target over the transactions of one rate.
struct RateVerdict {
  uint32_t baud = 0;
  double cpuRatio = 0;
  double wakeUps = 0;
  double overLibmodbusMs = -1e9;
  double overFloorMs = 0;
  bool compared = false;
  // tolvane's system calls alone over libmodbus's CPU: below this no code
  // that makes those calls gets on this machine.
  double callsRatioLow = 1e9;
  double callsRatioHigh = 0;
};

const Cell* FindCell(const std::vector<Cell>& cells, const char* client) {
  for (const Cell& c : cells)
    if (std::string(c.client) == client) return &c;
  return nullptr;
}

void PrintTargets(std::ostream& out, const std::vector<Cell>& cells, const PhysicalLimit& lim,
                  uint32_t baud, RateVerdict& worst) {
  const Cell& own = cells.front();
  const double wakeTarget = TargetWakeUps(baud);
  // Three places: one extra wake-up in 200 exchanges is 4.005, over a target of 4.
  out << Pad("", 40) << "wake-ups " << Fixed(own.wakeUps, 3)
      << " (target <= " << Fixed(wakeTarget, 0) << ") " << Verdict(own.wakeUps <= wakeTarget);
  worst.wakeUps = std::max(worst.wakeUps, own.wakeUps);
  if (const Cell* c = FindCell(cells, "libmodbus")) {
    const double ratio = own.cpuUsPerExchange / c->cpuUsPerExchange;
    const double d = own.rttMs.median - c->rttMs.median;
    out << "; CPU " << Fixed(ratio, 2) << " x libmodbus (target <= " << Fixed(kTargetCpuRatio, 1)
        << ") " << Verdict(ratio <= kTargetCpuRatio) << "; round trip " << (d >= 0 ? "+" : "")
        << Fixed(d, 3) << " ms vs libmodbus (target <= +" << Fixed(kTargetOverLibmodbusMs, 2)
        << ") " << Verdict(d <= kTargetOverLibmodbusMs);
    worst.compared = true;
    worst.cpuRatio = std::max(worst.cpuRatio, ratio);
    worst.overLibmodbusMs = std::max(worst.overLibmodbusMs, d);
    if (const Cell* calls = FindCell(cells, "calls floor")) {
      const double alone = calls->cpuUsPerExchange / c->cpuUsPerExchange;
      out << "; its calls alone " << Fixed(alone, 2) << " x libmodbus";
      worst.callsRatioLow = std::min(worst.callsRatioLow, alone);
      worst.callsRatioHigh = std::max(worst.callsRatioHigh, alone);
    }
  }
  if (baud == kTargetBaud) {
    const double over = own.rttMs.median - Milliseconds(lim.turnaround + lim.reply);
    out << "; " << Fixed(over, 2)
        << " ms over the line's own time (target <= " << Fixed(kTargetOverFloorMs, 0) << ") "
        << Verdict(over <= kTargetOverFloorMs);
    worst.overFloorMs = std::max(worst.overFloorMs, over);
  }
  out << "\n";
}

void PrintSummary(std::ostream& out, const std::vector<RateVerdict>& rates,
                  const std::string& notCounted) {
  out << "\n== round-trip targets, the worst of the five transactions per rate ==\n";
  for (const RateVerdict& r : rates) {
    out << Pad(std::to_string(r.baud) + " baud:", 12) << "wake-ups " << Fixed(r.wakeUps, 3)
        << " (<= " << Fixed(TargetWakeUps(r.baud), 0) << ") "
        << Verdict(r.wakeUps <= TargetWakeUps(r.baud));
    if (r.compared)
      out << "; CPU " << Fixed(r.cpuRatio, 2) << " x libmodbus (<= " << Fixed(kTargetCpuRatio, 1)
          << ") " << Verdict(r.cpuRatio <= kTargetCpuRatio) << "; round trip "
          << (r.overLibmodbusMs >= 0 ? "+" : "") << Fixed(r.overLibmodbusMs, 3)
          << " ms vs libmodbus (<= +" << Fixed(kTargetOverLibmodbusMs, 2) << ") "
          << Verdict(r.overLibmodbusMs <= kTargetOverLibmodbusMs);
    if (r.callsRatioHigh > 0)
      out << "; its calls alone " << Fixed(r.callsRatioLow, 2) << " to "
          << Fixed(r.callsRatioHigh, 2) << " x libmodbus";
    if (r.baud == kTargetBaud)
      out << "; " << Fixed(r.overFloorMs, 2) << " ms over the line (<= 1) "
          << Verdict(r.overFloorMs <= kTargetOverFloorMs);
    out << "\n";
  }
  if (!notCounted.empty()) out << "system calls not counted: " << notCounted << "\n";
}

// The clients take turns in blocks, so that a slow spell of the machine
// (another program, a frequency change) falls on all of them alike.
bool MeasureTransaction(std::vector<std::unique_ptr<Client>>& clients, const SimPeer& peer,
                        const RateRun& rate, const Transaction& t, std::vector<Cell>& cells,
                        std::ostream& out) {
  std::vector<Tally> tallies(clients.size());
  for (int block = 0; block < kBlocks; ++block) {
    const int exchanges = rate.exchanges / kBlocks + (block < rate.exchanges % kBlocks ? 1 : 0);
    for (size_t k = 0; k < clients.size(); ++k) {
      Client& c = *clients[k];
      if (const std::string e = c.Open(peer.Device(), rate.baud); !e.empty()) {
        out << c.Name() << " cannot open " << peer.Device() << ": " << e << "\n";
        return false;
      }
      MeasureBlock(c, t, exchanges, tallies[k]);
      if (block == kBlocks - 1) CountSyscalls(c, t, tallies[k]);
      c.Close();
    }
  }
  for (size_t k = 0; k < clients.size(); ++k) cells.push_back(CellOf(*clients[k], tallies[k]));
  return true;
}

bool RunRate(const RateRun& rate, std::ostream& out, RateVerdict& worst, std::string& notCounted) {
  SimPeer peer;
  if (const std::string e = peer.Start(rate.baud); !e.empty()) {
    out << "cannot start the simulator: " << e << "\n";
    return false;
  }
  auto clients = Clients();
  std::vector<std::vector<Cell>> cells(kTransactions.size());
  for (size_t i = 0; i < kTransactions.size(); ++i)
    if (!MeasureTransaction(clients, peer, rate, kTransactions[i], cells[i], out)) return false;
  PrintHeader(out, rate, peer.Options());
  for (size_t i = 0; i < kTransactions.size(); ++i) {
    const Transaction& t = kTransactions[i];
    const PhysicalLimit lim = LimitOf(t, rate.baud, peer.Options().turnaround);
    for (size_t k = 0; k < cells[i].size(); ++k) {
      PrintCell(out, t, cells[i][k], lim, k == 0);
      if (!cells[i][k].notCounted.empty()) notCounted = cells[i][k].notCounted;
    }
    PrintTargets(out, cells[i], lim, rate.baud, worst);
  }
  return true;
}

}  // namespace

bool RunRoundTrips(const std::vector<RateRun>& rates, std::ostream& out) {
  bool ran = true;
  std::vector<RateVerdict> verdicts;
  std::string notCounted;
  for (const RateRun& rate : rates) {
    RateVerdict& v = verdicts.emplace_back();
    v.baud = rate.baud;
    ran = RunRate(rate, out, v, notCounted) && ran;
  }
  PrintSummary(out, verdicts, notCounted);
  return ran;
}

}  // namespace bench
