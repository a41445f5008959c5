// An in-memory line for tests: records what the program sends, hands back
// scripted replies at the moments the test chooses, on a clock the test
// advances, and counts the reads and the waits of the receive side.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "serial/backend.h"
#include "tests/support/fake_clock.h"

namespace serial {

// The state a test looks at; shared between the test and its FakeBackend.
struct FakeLine {
  using Duration = std::chrono::nanoseconds;

  struct ScriptedReply {
    std::vector<uint8_t> bytes;
    Duration delay{0};    // after the request, when the first byte arrives
    Duration perByte{0};  // between the bytes after it: a reply on the wire
  };

  // --- what the program did ---
  std::vector<std::vector<uint8_t>> writes;  // one entry per Write()
  std::vector<std::string>
      events;  // "open DEV", "configure 19200,N,8,2", "dtr 1", "rts 0", "close", ...
  std::vector<LineSettings> configured;
  std::string device;  // last device opened
  bool open = false;
  bool dtr = false;
  bool rts = false;
  int reads = 0;  // Read() calls since the last Write()
  int totalReads = 0;
  int waits = 0;  // WaitReadable() calls: with clock.sleeps, the wake-ups asked for

  // --- what the line does ---
  // The time of the line and of every wait on it.
  test_support::FakeClock clock;
  std::deque<uint8_t> incoming;       // readable now
  std::deque<ScriptedReply> replies;  // one taken per Write()
  // Called after each Write() when no scripted reply is queued; may Inject() or Arrive().
  std::function<void(std::span<const uint8_t> frame, FakeLine& line)> peer;
  Error openError;  // returned by the next Open() (kept until cleared)
  // Devices that are not there now: Open() of one is NotFound (an adapter
  // unplugged, a simulator's link removed).
  std::set<std::string> absent;
  Error configureError;  // returned by Configure()
  // Rates Configure() refuses (SettingsRefused), as an adapter that cannot
  // run them does; the line keeps the settings it had.
  std::set<uint32_t> refusedRates;
  bool lost = false;  // Read/Write fail with DeviceLost, Open with NotFound, while set
  Error readError;    // returned by every Read() while set
  // The other end fixes the line's rate, as raw TCP to a device server does.
  bool lineFixed = false;
  // Called at the start of every Read(), e.g. to change the program's state mid-wait.
  std::function<void(FakeLine& line)> onRead;
  // Called at the start of every WaitReadable(): the wait is under way.
  std::function<void(FakeLine& line)> onWait;
  // A wait given a cancel first holds in real time until that cancel is
  // raised (at most test_support::kHangGuard), for a test that cancels from
  // another thread while the wait is under way.
  bool holdWaits = false;
  // At most this many bytes per Read(); 0: all that wait.
  size_t readChunk = 0;
  // The driver has an RS-485 mode / a low-latency flag; without, SetRs485 /
  // SetLowLatency are refused as by a pseudo terminal. What was set is kept.
  bool hasRs485 = false;
  bool hasLowLatency = false;
  std::vector<Rs485Settings> rs485;
  bool lowLatency = false;
  // RS-485 as the board set it, which a port not asked for RS-485 reports.
  std::optional<Rs485Settings> boardRs485;

  void Inject(std::span<const uint8_t> bytes) {
    incoming.insert(incoming.end(), bytes.begin(), bytes.end());
  }
  void Inject(std::initializer_list<uint8_t> bytes) { incoming.insert(incoming.end(), bytes); }
  // `bytes` arrive from `delay` on, `perByte` apart (all at once when 0).
  void Arrive(std::vector<uint8_t> bytes, Duration delay, Duration perByte = Duration{0});
  // Bytes scheduled to arrive that have not yet: a closed port never gets them.
  size_t ArrivalsPending() const { return pendingArrivals; }
  void DropArrivals() {
    ++generation;
    pendingArrivals = 0;
  }
  void ScriptReply(std::vector<uint8_t> bytes, Duration delay = Duration{0},
                   Duration perByte = Duration{0}) {
    replies.push_back({std::move(bytes), delay, perByte});
  }
  std::vector<uint8_t> LastWrite() const {
    return writes.empty() ? std::vector<uint8_t>{} : writes.back();
  }

  // internal: arrivals scheduled under an older generation were dropped
  uint64_t generation = 0;
  size_t pendingArrivals = 0;
};

class FakeBackend : public Backend {
 public:
  explicit FakeBackend(std::shared_ptr<FakeLine> line) : line_(std::move(line)) {}

  Error Open(const std::string& device) override;
  void Close() override;
  bool IsOpen() const override { return line_->open; }
  Error Configure(const LineSettings& settings) override;
  Error SetDtr(bool on) override;
  Error SetRts(bool on) override;
  Error Write(std::span<const uint8_t> bytes) override;
  Error Read(std::span<uint8_t> buffer, size_t& got) override;
  // Moves the line's clock on to the next arrival or event, or to the
  // deadline, as the OS's wait would pass the time.
  WaitResult WaitReadable(Clock::TimePoint deadline, const CancelFlag* cancel) override;
  Clock& TimeSource() override { return line_->clock; }
  Error DiscardInput() override;
  bool LineFixed() const override { return line_->lineFixed; }
  Error SetRs485(const Rs485Settings& wanted, Rs485Settings& applied) override;
  Error SetLowLatency(bool on, bool& applied) override;

 private:
  std::shared_ptr<FakeLine> line_;
};

// "19200,N,8,2" for a LineSettings, as the fake records it.
std::string FormatSettings(const LineSettings& s);

}  // namespace serial
