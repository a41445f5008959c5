#include "serial/port_control.h"

#include <algorithm>
#include <array>
#include <utility>

namespace serial {
namespace {

Error Refused(text::Words why) {
  return MakeError(ErrorKind::SettingsRefused, "", std::move(why));
}

Error NoSuchPortError(int port) {
  return MakeError(
      ErrorKind::NoSuchPort, "",
      TOLVANE_WORDS("port error", "port number %1 names no port").Arg(std::to_string(port)));
}

Error NotOpenError() {
  return MakeError(ErrorKind::NotOpen, "", TOLVANE_WORDS("port error", "the port is closed"));
}

Error HangUpError() {
  return MakeError(ErrorKind::DeviceLost, "", TOLVANE_WORDS("port error", "the line hung up"));
}

int BitsPerCharacter(const LineSettings& line) {
  return 1 + line.dataBits + (line.parity == Parity::None ? 0 : 1) + line.stopBits;
}

}  // namespace

SerialPortControl::SerialPortControl(std::unique_ptr<Backend> backend, PortResolver resolve)
    : backend_(std::move(backend)), resolve_(std::move(resolve)) {
  ParseSettings(settings_, options_.line);
}

// A typed device is named by itself; only a COMn's device gets its number.
Error SerialPortControl::Fail(Error e) {
  if (e.port == 0 && device_.empty()) e.port = commPort_;
  if (e.device.empty() && commPort_ > 0) e.device = DevicePath();
  lastError_ = e;
  return e;
}

Error SerialPortControl::Succeed() {
  lastError_ = {};
  return {};
}

Error SerialPortControl::SetPortOpen(bool open) {
  if (open == open_) return Succeed();
  if (!open) {
    Close();
    return Succeed();
  }
  return Open();
}

std::string SerialPortControl::DevicePath() const {
  if (!tried_.empty()) return tried_;
  return device_.empty() ? resolve_(commPort_) : device_;
}

// A device named with options of its own (a TOLVANE_COMn value, a typed
// port) runs them over the options set; a text that is no options opens
// nothing.
Error SerialPortControl::Open() {
  tried_.clear();
  if (commPort_ < 1) return Fail(NoSuchPortError(commPort_));
  tried_ = DevicePath();
  const TypedPortParts named = SplitTypedPort(tried_);
  PortOptions options = options_;
  if (Error e = ParsePortOptionsText(named.options, options)) return Fail(e);
  facts_ = {};
  Error e = backend_->Open(named.device);
  if (!e) e = backend_->Configure(options.line);
  if (!e) e = ApplyLineOptions(options);
  if (!e) e = backend_->SetDtr(dtr_);
  // In RS-485 mode (asked for, or set by the board) RTS is the transceiver's
  // direction, which the driver drives: raised by hand it would hold the bus
  // and drown every reply.
  const bool driverDrivesRts = facts_.rs485.has_value();
  if (!e && !driverDrivesRts) e = backend_->SetRts(rts_);
  if (!e) e = backend_->DiscardInput();
  if (e) {
    backend_->Close();
    facts_ = {};
    return Fail(e);
  }
  open_ = true;
  lost_ = false;
  echoOn_ = options.echo;
  facts_.echo = options.echo;
  rs485On_ = driverDrivesRts;
  echo_ = {};
  echoDue_.clear();
  TakeFromBuffer(rx_.size());
  lastHeard_ = {};
  return Succeed();
}

// RS-485 refused is a refused open: a port that cannot switch its
// transceiver would send into its own receiver or never release the bus.
// Low latency refused is only said: the port works, with the adapter's delay.
Error SerialPortControl::ApplyLineOptions(const PortOptions& options) {
  Rs485Settings applied;
  if (Error e = backend_->SetRs485(options.rs485, applied)) return e;
  if (applied.enabled) facts_.rs485 = applied;
  if (options.lowLatency) {
    bool on = false;
    if (Error e = backend_->SetLowLatency(true, on)) {
      if (e.kind == ErrorKind::DeviceLost) return e;
      facts_.lowLatencyRefused = e.osMessage;
      facts_.lowLatencyRefusedWhy = Why(e);
    }
    facts_.lowLatency = on;
  }
  return {};
}

void SerialPortControl::Close() {
  backend_->Close();
  tried_.clear();
  open_ = false;
  lost_ = false;
  echo_ = {};
  echoDue_.clear();
  TakeFromBuffer(rx_.size());
  lastHeard_ = {};
}

Error SerialPortControl::SetSettings(const std::string& text) {
  LineSettings parsed;
  if (Error e = ParseSettings(text, parsed)) return Fail(e);
  if (open_) {
    if (Error e = backend_->Configure(parsed)) return Fail(e);
  }
  settings_ = text;
  options_.line = parsed;
  return Succeed();
}

Error SerialPortControl::SetOptions(const PortOptions& options) {
  if (Error e = SetSettings(SettingsText(options.line))) return e;
  options_.rs485 = options.rs485;
  options_.echo = options.echo;
  options_.lowLatency = options.lowLatency;
  return Succeed();
}

Error SerialPortControl::SetCommPort(int16_t port) {
  commPort_ = port;
  if (!open_) tried_.clear();
  if (port < 1) return Fail(NoSuchPortError(port));
  return Succeed();
}

Error SerialPortControl::SetInputMode(int32_t mode) {
  if (mode != 0 && mode != 1)
    return Fail(Refused(TOLVANE_WORDS("port error", "input mode %1").Arg(std::to_string(mode))));
  inputMode_ = mode;
  return Succeed();
}

// The driver owns RTS in RS-485 mode (see Open).
Error SerialPortControl::SetRTSEnable(bool on) {
  if (open_ && !rs485On_) {
    if (Error e = backend_->SetRts(on)) return Fail(e);
  }
  rts_ = on;
  return Succeed();
}

Error SerialPortControl::SetDTREnable(bool on) {
  if (open_) {
    if (Error e = backend_->SetDtr(on)) return Fail(e);
  }
  dtr_ = on;
  return Succeed();
}

Error SerialPortControl::SetEOFEnable(bool on) {
  if (on)
    return Fail(Refused(
        TOLVANE_WORDS("port error", "end-of-file detection would cut binary replies at 0x1A")));
  eof_ = false;
  return Succeed();
}

Error SerialPortControl::SetHandshaking(int32_t mode) {
  if (mode != 0)
    return Fail(Refused(
        TOLVANE_WORDS("port error", "handshaking %1: only 0 (none)").Arg(std::to_string(mode))));
  handshaking_ = 0;
  return Succeed();
}

std::chrono::nanoseconds InterFrameSilence(const LineSettings& line) {
  if (line.baud > 19200) return std::chrono::microseconds{1750};
  return std::chrono::nanoseconds{int64_t{35} * BitsPerCharacter(line) * 100'000'000 / line.baud};
}

std::chrono::nanoseconds CharacterTime(const LineSettings& line) {
  return std::chrono::nanoseconds{int64_t{BitsPerCharacter(line)} * 1'000'000'000 / line.baud};
}

bool SerialPortControl::HeardWithin(std::chrono::nanoseconds span) const {
  return lastHeard_ != Clock::TimePoint{} && TimeSource().Now() - lastHeard_ < span;
}

// Counted from the last read that found bytes, which is no earlier than
// their arrival; what comes meanwhile goes into the receive buffer and
// starts the silence again. A line quiet that long costs nothing: no read,
// no wait.
void SerialPortControl::AwaitSilence() {
  if (!open_ || lost_) return;
  const std::chrono::nanoseconds silence =
      std::min<std::chrono::nanoseconds>(InterFrameSilence(options_.line), kLongestSilence);
  if (!HeardWithin(silence)) return;
  Clock& clock = TimeSource();
  const auto giveUp = clock.Now() + silence + kSilenceLimit;
  for (;;) {
    const auto quietFrom = lastHeard_ + silence;
    if (clock.Now() >= std::min(quietFrom, giveUp)) return;
    const WaitResult r = backend_->WaitReadable(std::min(quietFrom, giveUp), cancel_);
    if (r == WaitResult::Cancelled) return;  // the caller looks at the cancel before it sends
    if (r == WaitResult::TimedOut) continue;
    size_t got = 0;
    if (Drain(got)) return;  // a lost device: the next call reports it
    if (r == WaitResult::HungUp && got == 0) return NoteLoss(HangUpError());
  }
}

Error SerialPortControl::Output(std::span<const uint8_t> bytes) {
  if (!open_) return Fail(NotOpenError());
  if (lost_) return Fail(lostError_);
  AwaitSilence();
  // An echo still owed by the frame before is no longer waited for.
  echo_ = {};
  echoDue_.clear();
  if (Error e = backend_->Write(bytes)) {
    NoteLoss(e);
    return Fail(e);
  }
  if (echoOn_) {
    echoDue_.assign(bytes.begin(), bytes.end());
    echo_.due = bytes.size();
  }
  return Succeed();
}

// Takes the echo due off the front of `chunk`; returns how many of its bytes
// it took. At the first byte that is not the one sent, the echo ends and
// what was taken of it goes back in front of the rest, so that nothing the
// line had is lost.
size_t SerialPortControl::TakeEcho(std::span<const uint8_t> chunk) {
  size_t taken = 0;
  while (taken < chunk.size() && echo_.dropped < echoDue_.size()) {
    if (chunk[taken] != echoDue_[echo_.dropped]) {
      rx_.insert(rx_.end(), echoDue_.begin(),
                 echoDue_.begin() + static_cast<std::ptrdiff_t>(echo_.dropped));
      echo_.dropped = 0;
      echo_.differed = true;
      echoDue_.clear();
      return taken;
    }
    ++echo_.dropped;
    ++taken;
  }
  if (echo_.dropped == echoDue_.size()) echoDue_.clear();
  return taken;
}

// A lost device stays lost until the port is closed and opened again.
void SerialPortControl::NoteLoss(const Error& e) {
  if (e.kind != ErrorKind::DeviceLost || lost_) return;
  lost_ = true;
  lostError_ = e;
}

// Moves what the OS holds into the receive buffer, the echo due taken off;
// `got` counts the bytes the OS handed over.
// A read that fills less than the room it had has emptied the OS's buffer.
Error SerialPortControl::Drain(size_t& got) {
  std::array<uint8_t, 512> chunk;
  got = 0;
  while (rx_.size() < kInBufferSize) {
    const size_t room = std::min(chunk.size(), kInBufferSize - rx_.size());
    size_t n = 0;
    if (Error e = backend_->Read(std::span(chunk.data(), room), n)) {
      NoteLoss(e);
      return e;
    }
    // The echo due is taken off first; `got` counts what the OS handed
    // over, echo included: the line was not silent.
    const size_t echo = TakeEcho(std::span(chunk.data(), n));
    rx_.insert(rx_.end(), chunk.begin() + static_cast<std::ptrdiff_t>(echo),
               chunk.begin() + static_cast<std::ptrdiff_t>(n));
    got += n;
    if (n > 0) lastHeard_ = TimeSource().Now();
    if (n < room) break;
  }
  return {};
}

// While a frame is coming in, its bytes are due one character time apart,
// counted from the schedule's byte: the one a wait on the line saw arrive,
// not the read after a sleep. A sleep that ends late (the thread waited for
// a CPU, the timer's own slack) then does not push the next one later, and
// two late sleeps do not add up. Bytes that no wait saw arrive (taken in by
// InBufferCount) are counted from their read. Nothing waiting, or the bytes
// the batch sleeps for already here or overdue: the epoch, and the wait
// watches the line instead, so a late byte never ends it, only the deadline.
Clock::TimePoint SerialPortControl::BatchDue(size_t want, Batch batch) const {
  const size_t n = rx_.size();
  const size_t target = batch == Batch::AllDue ? want : want - 1;
  if (n == 0 || target <= n) return {};
  const Schedule from = schedule_.count > 0 ? schedule_ : Schedule{lastHeard_, n};
  return from.at + CharacterTime(options_.line) * static_cast<int64_t>(target - from.count);
}

SerialPortControl::Await SerialPortControl::AwaitBytes(size_t want, Clock::TimePoint deadline,
                                                       const CancelFlag* cancel, Batch batch) {
  if (!open_) {
    Fail(NotOpenError());
    return Await::Failed;
  }
  Clock& clock = TimeSource();
  bool looked = false;
  for (;;) {
    if (lost_) {
      Fail(lostError_);
      return Await::Failed;
    }
    if (rx_.size() >= want) {
      Succeed();
      return Await::Arrived;
    }
    if (cancel != nullptr && cancel->Cancelled()) return Await::Cancelled;
    const auto now = clock.Now();
    bool hungUp = false;
    std::optional<Clock::TimePoint> arrival;  // when the line woke the wait
    if (now >= deadline) {
      // A deadline already passed still allows one look (a bound of no
      // polls is the one poll at the send).
      if (looked) return Await::TimedOut;
    } else if (const auto due = BatchDue(want, batch); due > now) {
      if (!clock.SleepUntil(std::min(due, deadline), cancel)) return Await::Cancelled;
    } else {
      const WaitResult r = backend_->WaitReadable(deadline, cancel);
      if (r == WaitResult::Cancelled) return Await::Cancelled;
      if (r == WaitResult::TimedOut) return Await::TimedOut;
      hungUp = r == WaitResult::HungUp;
      arrival = clock.Now();
    }
    looked = true;
    size_t got = 0;
    if (Error e = Drain(got)) {
      Fail(e);
      return Await::Failed;
    }
    if (hungUp && got == 0) NoteLoss(HangUpError());
    // The newest byte came as the wait woke: the first of a frame, or one
    // later than the schedule had it due, from which the rest are due now.
    if (arrival && got > 0 && !rx_.empty()) schedule_ = {*arrival, rx_.size()};
  }
}

int16_t SerialPortControl::InBufferCount() {
  if (!open_) return 0;
  if (lost_) {
    Fail(lostError_);
    return static_cast<int16_t>(rx_.size());
  }
  size_t got = 0;
  if (Error e = Drain(got)) {
    Fail(e);
  } else {
    Succeed();
  }
  return static_cast<int16_t>(rx_.size());
}

// One look at the OS, which counts what it held and shows whether a frame
// may still be on its way; one flush, which also drops what comes between the
// look and the flush (it keeps a stale reply from joining the next one).
Error SerialPortControl::ClearInBuffer(size_t* dropped) {
  size_t count = rx_.size();
  TakeFromBuffer(count);
  if (dropped) *dropped = 0;
  if (!open_) return Fail(NotOpenError());
  if (lost_) return Fail(lostError_);
  AwaitSilence();
  size_t got = 0;
  Error e = Drain(got);
  if (!e && got > 0) AwaitSilence();
  count += rx_.size();
  TakeFromBuffer(rx_.size());
  if (!e && lost_) e = lostError_;
  if (!e) e = backend_->DiscardInput();
  if (dropped) *dropped = count;
  return e ? Fail(e) : Succeed();
}

std::vector<uint8_t> SerialPortControl::Input() {
  const size_t want = inputLen_ <= 0 ? rx_.size() : std::min<size_t>(inputLen_, rx_.size());
  std::vector<uint8_t> out(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(want));
  TakeFromBuffer(want);
  return out;
}

// The schedule counts the waiting bytes; once bytes leave, it no longer
// tells when the next ones are due.
void SerialPortControl::TakeFromBuffer(size_t n) {
  rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(n));
  schedule_ = {};
}

std::vector<uint8_t> SerialPortControl::Peek(size_t n) const {
  const size_t want = std::min(n, rx_.size());
  return std::vector<uint8_t>(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(want));
}

}  // namespace serial
