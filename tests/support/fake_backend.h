// An in-memory line for tests: records what the program sends, hands back
// scripted replies, and counts the polls of the receive side.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "serial/backend.h"

namespace serial {

// The state a test looks at; shared between the test and its FakeBackend.
struct FakeLine {
  struct ScriptedReply {
    std::vector<uint8_t> bytes;
    int afterReads = 0;  // becomes readable after this many Read() calls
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
  std::chrono::nanoseconds waited{0};  // sum of WaitReadable timeouts asked for

  // --- what the line does ---
  std::deque<uint8_t> incoming;       // readable now
  std::deque<ScriptedReply> replies;  // one taken per Write()
  // Called after each Write() when no scripted reply is queued; may Inject().
  std::function<void(std::span<const uint8_t> frame, FakeLine& line)> peer;
  Error openError;  // returned by the next Open() (kept until cleared)
  // Devices that are not there now: Open() of one is NotFound (an adapter
  // unplugged, a simulator's link removed).
  std::set<std::string> absent;
  Error configureError;  // returned by Configure()
  bool lost = false;     // Read/Write fail with DeviceLost, Open with NotFound, while set
  Error readError;       // returned by every Read() while set
  // WaitReadable really sleeps its timeout (until a byte is injected), as the
  // OS backend does; only for tests of the pacing.
  bool sleepsInRealTime = false;
  // The other end fixes the line's rate, as raw TCP to a device server does.
  bool lineFixed = false;
  // Called at the start of every Read(), e.g. to change the program's state mid-wait.
  std::function<void(FakeLine& line)> onRead;

  void Inject(std::span<const uint8_t> bytes) {
    incoming.insert(incoming.end(), bytes.begin(), bytes.end());
  }
  void Inject(std::initializer_list<uint8_t> bytes) { incoming.insert(incoming.end(), bytes); }
  void ScriptReply(std::vector<uint8_t> bytes, int afterReads = 0) {
    replies.push_back({std::move(bytes), afterReads});
  }
  std::vector<uint8_t> LastWrite() const {
    return writes.empty() ? std::vector<uint8_t>{} : writes.back();
  }

  // internal: the reply due after `pendingAfter` reads
  std::vector<uint8_t> pending;
  int pendingAfter = -1;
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
  // Sleeps only when the line says so: otherwise every poll reads, and tests
  // stay fast and independent of the clock.
  void WaitReadable(std::chrono::nanoseconds timeout) override;
  bool SleepsInRealTime() const override { return line_->sleepsInRealTime; }
  Error DiscardInput() override;
  bool LineFixed() const override { return line_->lineFixed; }

 private:
  std::shared_ptr<FakeLine> line_;
};

// "19200,N,8,2" for a LineSettings, as the fake records it.
std::string FormatSettings(const LineSettings& s);

}  // namespace serial
