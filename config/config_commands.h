// Module configuration outside the Modbus function set: three five-byte
// frames to bus address 255, a counted pause after each, and the baud scan.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/query_answer.h"
#include "modbus/crc.h"
#include "serial/cancel.h"
#include "serial/clock.h"
#include "serial/error.h"
#include "serial/link.h"
#include "serial/port_options.h"

namespace config {

using Frame = std::array<uint8_t, 5>;

inline constexpr uint8_t kConfigAddress = 0xFF;
inline constexpr uint8_t kSetAddress = 0x1F;
inline constexpr uint8_t kSetBaud = 0x21;
inline constexpr uint8_t kQueryAddress = 0x22;
inline constexpr int32_t kPassesPerFactor = 10'000'000;

// Each frame is closed on a checksum register of its own.
// FF 1F a CRClo CRChi
Frame SetAddressFrame(uint8_t newAddress);
// FF 21 code CRClo CRChi; code = baud list position + 1 (1 = 38400 ... 6 = 4800)
Frame SetBaudFrame(uint8_t baudCode);
// FF 22 CRClo CRChi 00
Frame QueryAddressFrame();

// The pause after a configuration frame: an empty counted loop of
// factor x 10,000,000 + 1 passes. A cancel, once handed over, ends it early:
// Run then returns false.
class Pause {
 public:
  virtual ~Pause() = default;
  // True when the pause ran its course, false when the cancel ended it.
  virtual bool Run(int32_t factor) = 0;
  // The cancel that ends the pause early (the session hands over its own);
  // nullptr: the pause always runs its course.
  void WatchCancel(const serial::CancelFlag* flag) { cancel_ = flag; }
  // The clock the pause keeps (the session hands over its link's).
  void UseClock(serial::Clock& clock) { clock_ = &clock; }
  // The commands look too, before each frame and each change of rate: a
  // cancel that lands between two pauses must not let the next frame out.
  bool CancelRequested() const { return cancel_ != nullptr && cancel_->Cancelled(); }

 protected:
  const serial::CancelFlag* WatchedCancel() const { return cancel_; }
  serial::Clock& TimeSource() const { return *clock_; }

 private:
  const serial::CancelFlag* cancel_ = nullptr;
  serial::Clock* clock_ = &serial::SteadyClock();
};

// The real pause. Its count of passes is a deadline: kPassTime each, so that
// factor 1 lasts 100 ms on any machine, spent in one sleep that the cancel
// ends at once. A negative factor runs no pass; one above 214 runs as 214,
// the largest whose last pass still fits the signed 32-bit counter.
class PacedPause : public Pause {
 public:
  static constexpr std::chrono::nanoseconds kPassTime{10};
  explicit PacedPause(const serial::CancelFlag* cancel = nullptr) { WatchCancel(cancel); }
  bool Run(int32_t factor) override;
  // Passes the last Run stood for: all of them, or as many as had passed
  // when a cancel ended it.
  int64_t LastPasses() const { return lastPasses_; }

 private:
  int64_t lastPasses_ = 0;
};

// What a configuration step put on the line and took off it, for the frame
// records. `sent` is empty when the port did not take the frame; `taken` is
// empty when nothing was read, and then `read` says whether a read was due.
struct Traffic {
  std::vector<uint8_t> sent;
  std::chrono::steady_clock::time_point sentAt{};
  bool read = false;           // the step looked at the line after its pause
  std::vector<uint8_t> taken;  // what it took off the line then
  std::chrono::steady_clock::time_point takenAt{};
  // With the port's echo option: the frame's echo, dropped before `taken`.
  serial::EchoCheck echo;
  // A cancel cut the pause after the frame short: `takenAt` is when, and
  // nothing was read.
  bool cut = false;
};

// A step's end: error None when done, kind Cancelled when a cancel came
// before the frame went out or cut the pause short (then nothing more was
// done: no read, no rate change, no restart).
struct StepResult {
  serial::Error error;
  Traffic traffic;
};

// ADDR SET after its guard: send the frame, pause with the link's factor,
// take whatever came back off the line (not looked at), close and reopen.
StepResult SetAddress(serial::Link& link, uint8_t newAddress, Pause& pause);

// BPS SET after its guard: send the frame, pause with the link's factor, set
// the port to `options` (its Settings text), close and reopen. Nothing is read.
StepResult SetBaud(serial::Link& link, uint8_t baudCode, const serial::PortOptions& options,
                   Pause& pause);

// The address query at the port's present rate, with the pause of `factor`.
// Whatever waits before the frame goes out is thrown away; whatever waits
// after the pause is taken off the line and judged by ReadQueryAnswer.
struct QueryResult {
  serial::Error error;
  QueryAnswer answer;  // Silence when nothing was read
  Traffic traffic;
};
QueryResult QueryAddress(serial::Link& link, int32_t factor, Pause& pause);

// A rate the port refused to run (SettingsRefused): nothing was sent at it.
struct SkippedRate {
  int position = 0;
  serial::Error why;
};

struct ScanResult {
  std::optional<int> position;  // baud list position that answered
  uint8_t address = 0;          // the address the answer gave
  // A failure of the port, a cancel, or every rate refused stops the scan.
  serial::Error error;
  int reached = -1;  // the last position the port ran; -1 before the first
  // One per position up to where the scan ended; empty for a skipped one.
  std::vector<Traffic> traffic;
  std::vector<SkippedRate> skipped;
};

// RTU SCAN: for positions 0..5 in turn, `trying(p)` is told, the port takes
// lines[p], the query goes out, the pause runs with DelayFactor(p), and
// the first position whose bytes are an answer (ReadQueryAnswer) ends it.
// A rate the port refuses is left out and the scan goes on: the module may
// be at any of the others. Without an answer the port stays at the last
// rate it ran.
ScanResult Scan(serial::Link& link, const std::array<serial::PortOptions, 6>& lines,
                const std::function<void(int position)>& trying, Pause& pause);

}  // namespace config
