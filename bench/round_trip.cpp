#include "bench/round_trip.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "bench/client.h"
#include "bench/sim_peer.h"
#include "bench/stats.h"
#include "bench/transactions.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWarmUp = 2;  // per block
constexpr std::chrono::milliseconds kBetweenExchanges{10};
constexpr int kBlocks = 5;
constexpr uint32_t kTargetBaud = 19200;
constexpr double kTargetOverFloorMs = 1.0;
// Medians of the same client differ by up to this much from run to run, so a
// smaller lead of libmodbus is no evidence that it is faster.
constexpr double kNoiseMs = 0.05;

struct Cell {
  const char* client = "";
  Summary rttMs;
  double cpuUsPerExchange = 0;
  double polls = -1;  // per exchange, where the client counts them
  int failures = 0;
  std::string firstError;
};

// What the blocks of one client and transaction add up to.
struct Tally {
  std::vector<double> rttMs;
  std::chrono::nanoseconds cpu{};
  int64_t polls = 0;
  bool counted = false;
  int failures = 0;
  std::string firstError;
};

void MeasureBlock(Client& c, const Transaction& t, int exchanges, Tally& tally) {
  for (int i = 0; i < kWarmUp; ++i) c.Run(t);
  for (int i = 0; i < exchanges; ++i) {
    // Longer than the silence an RTU master keeps between frames (8 ms at
    // 4800 baud), outside the timed part: the clients' replies are compared,
    // not whether they keep that silence.
    std::this_thread::sleep_for(kBetweenExchanges);
    const auto cpu0 = ThreadCpuTime();
    const auto t0 = Clock::now();
    const bool ok = c.Run(t);
    const auto t1 = Clock::now();
    tally.cpu += ThreadCpuTime() - cpu0;
    tally.rttMs.push_back(Milliseconds(t1 - t0));
    tally.polls += c.Polls();
    tally.counted = c.Polls() >= 0;
    if (!ok && tally.failures++ == 0) tally.firstError = c.LastError();
  }
}

Cell CellOf(const Client& c, const Tally& tally) {
  Cell cell;
  cell.client = c.Name();
  cell.rttMs = Summarize(tally.rttMs);
  const auto n = static_cast<double>(std::max<size_t>(tally.rttMs.size(), 1));
  cell.cpuUsPerExchange = Milliseconds(tally.cpu) * 1000.0 / n;
  if (tally.counted) cell.polls = static_cast<double>(tally.polls) / n;
  cell.failures = tally.failures;
  cell.firstError = tally.firstError;
  return cell;
}

std::vector<std::unique_ptr<Client>> Clients() {
  std::vector<std::unique_ptr<Client>> clients;
  clients.push_back(MakeTolvaneClient());
  if (auto lib = MakeLibmodbusClient()) clients.push_back(std::move(lib));
  clients.push_back(MakePollFloorClient());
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
      << Right("cpu/tx", 9) << Right("polls", 7) << Right("fails", 6) << "\n";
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
      << Right(c.polls < 0 ? "-" : Fixed(c.polls, 0), 7) << Right(std::to_string(c.failures), 6)
      << "\n";
  if (c.failures > 0) out << Pad("", 40) << "first failure: " << c.firstError << "\n";
}

void PrintTargets(std::ostream& out, const std::vector<Cell>& cells, const PhysicalLimit& lim) {
  const Cell& own = cells.front();
  const double over = own.rttMs.median - Milliseconds(lim.turnaround + lim.reply);
  out << Pad("", 40) << "target <= " << Fixed(kTargetOverFloorMs, 0)
      << " ms over the line's own time: " << Fixed(over, 2) << " ms, "
      << (over <= kTargetOverFloorMs ? "met" : "MISSED");
  for (const Cell& c : cells) {
    if (std::string(c.client) != "libmodbus") continue;
    const double d = own.rttMs.median - c.rttMs.median;
    out << "; vs libmodbus " << (d >= 0 ? "+" : "") << Fixed(d, 2) << " ms, "
        << (d <= 0          ? "met"
            : d <= kNoiseMs ? "met (within noise)"
                            : "MISSED");
  }
  out << "\n";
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
      c.Close();
    }
  }
  for (size_t k = 0; k < clients.size(); ++k) cells.push_back(CellOf(*clients[k], tallies[k]));
  return true;
}

bool RunRate(const RateRun& rate, std::ostream& out) {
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
    for (size_t k = 0; k < cells[i].size(); ++k) PrintCell(out, t, cells[i][k], lim, k == 0);
    if (rate.baud == kTargetBaud) PrintTargets(out, cells[i], lim);
  }
  return true;
}

}  // namespace

bool RunRoundTrips(const std::vector<RateRun>& rates, std::ostream& out) {
  bool ran = true;
  for (const RateRun& rate : rates) ran = RunRate(rate, out) && ran;
  return ran;
}

}  // namespace bench
