/*
 * Plays a serial port in memory: the backend's calls act on a shared FakeLine, which tests script
 * and inspect. A write queues the next scripted reply or calls the peer, the reply's bytes reach
 * incoming at once or through clock events, and Read takes them from there. WaitReadable moves the
 * fake clock on, which is what makes delayed bytes arrive. Most calls that set up the port log an
 * event, so a test can check their order.
 */
#include "tests/support/fake_backend.h"

#include <algorithm>

#include "tests/support/hang_guard.h"

namespace serial {
namespace {

Error LostError() {
  Error e;
  e.kind = ErrorKind::DeviceLost;
  e.osMessage = "the fake line was cut";
  return e;
}

char ParityLetter(Parity p) {
  switch (p) {
    case Parity::None:
      return 'N';
    case Parity::Even:
      return 'E';
    case Parity::Odd:
      return 'O';
    case Parity::Mark:
      return 'M';
    case Parity::Space:
      return 'S';
  }
  return '?';
}

}  // namespace

void FakeLine::Arrive(std::vector<uint8_t> bytes, Duration delay, Duration perByte) {
  if (delay <= Duration::zero() && perByte <= Duration::zero()) {
    Inject(bytes);
    return;
  }
  const uint64_t scheduled = generation;
  // Each byte gets its own event: with a delay of 10 ms and 1 ms per byte, three bytes arrive at
  // 10, 11 and 12 ms.
  for (size_t i = 0; i < bytes.size(); ++i) {
    ++pendingArrivals;
    clock.After(delay + perByte * static_cast<int64_t>(i), [this, scheduled, b = bytes[i]] {
      // An outdated event returns before lowering the count, so whoever changes the generation
      // must settle pendingArrivals too.
      if (generation != scheduled) return;
      --pendingArrivals;
      incoming.push_back(b);
    });
  }
}

std::string FormatSettings(const LineSettings& s) {
  return std::to_string(s.baud) + "," + ParityLetter(s.parity) + "," + std::to_string(s.dataBits) +
         "," + std::to_string(s.stopBits);
}

// The attempt is logged before any check, so failed opens show in events as well. A scripted
// openError takes precedence over a lost or absent device.
Error FakeBackend::Open(const std::string& device) {
  line_->events.push_back("open " + device);
  if (line_->openError) return line_->openError;
  if (line_->lost || line_->absent.count(device) != 0) {
    Error e;
    e.kind = ErrorKind::NotFound;
    e.device = device;
    e.osMessage = "No such file or directory";
    return e;
  }
  line_->open = true;
  line_->device = device;
  return {};
}

void FakeBackend::Close() {
  if (!line_->open) return;
  line_->events.push_back("close");
  line_->open = false;
  line_->incoming.clear();
  line_->DropArrivals();
}

Error FakeBackend::Configure(const LineSettings& settings) {
  line_->events.push_back("configure " + FormatSettings(settings));
  if (line_->configureError) return line_->configureError;
  if (line_->refusedRates.count(settings.baud) > 0) {
    Error e;
    e.kind = ErrorKind::SettingsRefused;
    e.osMessage = "the adapter cannot run " + std::to_string(settings.baud) + " baud";
    return e;
  }
  line_->configured.push_back(settings);
  return {};
}

Error FakeBackend::SetDtr(bool on) {
  line_->events.push_back(on ? "dtr 1" : "dtr 0");
  line_->dtr = on;
  return {};
}

Error FakeBackend::SetRts(bool on) {
  line_->events.push_back(on ? "rts 1" : "rts 0");
  line_->rts = on;
  return {};
}

Error FakeBackend::Write(std::span<const uint8_t> bytes) {
  if (line_->lost) return LostError();
  line_->writes.emplace_back(bytes.begin(), bytes.end());
  // Makes reads count from the latest write, while totalReads runs on.
  line_->reads = 0;
  if (!line_->replies.empty()) {
    FakeLine::ScriptedReply r = std::move(line_->replies.front());
    line_->replies.pop_front();
    line_->Arrive(std::move(r.bytes), r.delay, r.perByte);
  } else if (line_->peer) {
    line_->peer(bytes, *line_);
  }
  return {};
}

Error FakeBackend::Read(std::span<uint8_t> buffer, size_t& got) {
  got = 0;
  // The hook runs before the checks, so it can cut the line, set an error or add bytes that this
  // same read then meets.
  if (line_->onRead) line_->onRead(*line_);
  if (line_->lost) return LostError();
  if (line_->readError) return line_->readError;
  ++line_->reads;
  ++line_->totalReads;
  got = std::min(buffer.size(), line_->incoming.size());
  // With 13 bytes waiting, a readChunk of 5 and a large enough buffer, successive reads return 5,
  // 5 and 3 bytes.
  if (line_->readChunk > 0) got = std::min(got, line_->readChunk);
  std::copy_n(line_->incoming.begin(), got, buffer.begin());
  line_->incoming.erase(line_->incoming.begin(),
                        line_->incoming.begin() + static_cast<std::ptrdiff_t>(got));
  return {};
}

WaitResult FakeBackend::WaitReadable(Clock::TimePoint deadline, const CancelFlag* cancel) {
  ++line_->waits;
  if (line_->onWait) line_->onWait(*line_);
  // This wait is in real time, unlike the loop below, so another thread gets the chance to cancel
  // it.
  if (line_->holdWaits && cancel != nullptr)
    (void)cancel->SleepUntil(std::chrono::steady_clock::now() + test_support::kHangGuard);
  test_support::FakeClock& clock = line_->clock;
  for (;;) {
    if (cancel != nullptr && cancel->Cancelled()) return WaitResult::Cancelled;
    // A read error shows on the OS's wait as well (POLLERR), and so does a loss.
    if (line_->lost || line_->readError) return WaitResult::HungUp;
    // Tested before the deadline, so a byte that arrives exactly at the deadline still counts as
    // readable.
    if (!line_->incoming.empty()) return WaitResult::Readable;
    if (clock.Now() >= deadline) return WaitResult::TimedOut;
    clock.AdvanceTo(clock.NextEventOr(deadline));
  }
}

// Only bytes already in incoming go; scheduled ones still arrive later, whereas Close drops those
// too.
Error FakeBackend::DiscardInput() {
  line_->events.push_back("discard");
  line_->incoming.clear();
  return {};
}

Error FakeBackend::SetRs485(const Rs485Settings& wanted, Rs485Settings& applied) {
  applied = {};
  // Asking for the mode to be off succeeds even without hasRs485, logs nothing and reports the
  // board's own setting if there is one.
  if (!wanted.enabled) {
    if (line_->boardRs485) applied = *line_->boardRs485;
    return {};
  }
  line_->events.push_back("rs485 on");
  if (!line_->hasRs485)
    return MakeError(ErrorKind::SettingsRefused, line_->device, "no kernel RS-485 mode (fake)");
  line_->rs485.push_back(wanted);
  applied = wanted;
  return {};
}

Error FakeBackend::SetLowLatency(bool on, bool& applied) {
  applied = false;
  line_->events.push_back(on ? "low latency 1" : "low latency 0");
  // A refusal leaves the line's lowLatency as it was and applied false, though the attempt is
  // already in events.
  if (!line_->hasLowLatency)
    return MakeError(ErrorKind::SettingsRefused, line_->device, "only root may (fake)");
  line_->lowLatency = on;
  applied = on;
  return {};
}

}  // namespace serial
