#include "serial/port_control.h"

#include <algorithm>
#include <array>
#include <limits>

namespace serial {
namespace {

Error Refused(const std::string& why) {
  return MakeError(ErrorKind::SettingsRefused, "", why);
}

Error NoSuchPortError(int port) {
  return MakeError(ErrorKind::NoSuchPort, "",
                   "port number " + std::to_string(port) + " names no port");
}

Error NotOpenError() {
  return MakeError(ErrorKind::NotOpen, "", "the port is closed");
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

Error SerialPortControl::Open() {
  if (commPort_ < 1) return Fail(NoSuchPortError(commPort_));
  const std::string device = DevicePath();
  Error e = backend_->Open(device);
  if (!e) e = backend_->Configure(options_.line);
  if (!e) e = backend_->SetDtr(dtr_);
  if (!e) e = backend_->SetRts(rts_);
  if (!e) e = backend_->DiscardInput();
  if (e) {
    backend_->Close();
    return Fail(e);
  }
  open_ = true;
  lost_ = false;
  rx_.clear();
  StopPacing();
  return Succeed();
}

void SerialPortControl::Close() {
  backend_->Close();
  open_ = false;
  lost_ = false;
  rx_.clear();
  StopPacing();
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

Error SerialPortControl::SetCommPort(int16_t port) {
  commPort_ = port;
  if (port < 1) return Fail(NoSuchPortError(port));
  return Succeed();
}

Error SerialPortControl::SetInputMode(int32_t mode) {
  if (mode != 0 && mode != 1) return Fail(Refused("input mode " + std::to_string(mode)));
  inputMode_ = mode;
  return Succeed();
}

Error SerialPortControl::SetRTSEnable(bool on) {
  if (open_) {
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
  if (on) return Fail(Refused("end-of-file detection would cut binary replies at 0x1A"));
  eof_ = false;
  return Succeed();
}

Error SerialPortControl::SetHandshaking(int32_t mode) {
  if (mode != 0) return Fail(Refused("handshaking " + std::to_string(mode) + ": only 0 (none)"));
  handshaking_ = 0;
  return Succeed();
}

std::chrono::nanoseconds InterFrameSilence(const LineSettings& line) {
  if (line.baud > 19200) return std::chrono::microseconds{1750};
  const int bits = 1 + line.dataBits + (line.parity == Parity::None ? 0 : 1) + line.stopBits;
  return std::chrono::nanoseconds{int64_t{35} * bits * 100'000'000 / line.baud};
}

// Counted from the last read that found bytes, which is no earlier than
// their arrival; what comes meanwhile goes into the receive buffer and
// starts the silence again. It reads first: a late reply may be arriving
// just now, after a wait that heard nothing. Only where waits take real
// time: the in-memory line has no clock to keep.
void SerialPortControl::AwaitSilence() {
  using Clock = std::chrono::steady_clock;
  if (!open_ || lost_ || !backend_->SleepsInRealTime()) return;
  const std::chrono::nanoseconds silence =
      std::min<std::chrono::nanoseconds>(InterFrameSilence(options_.line), kLongestSilence);
  const auto giveUp = Clock::now() + silence + kSilenceLimit;
  for (;;) {
    size_t got = 0;
    if (Drain(got)) return;  // a lost device: the next call reports it
    const auto now = Clock::now();
    const auto quietFrom = lastHeard_ + silence;
    if (lastHeard_ == Clock::time_point{} || now >= quietFrom || now >= giveUp) return;
    backend_->WaitReadable(std::min(quietFrom, giveUp) - now);
  }
}

Error SerialPortControl::Output(std::span<const uint8_t> bytes) {
  StopPacing();
  if (!open_) return Fail(NotOpenError());
  if (lost_) return Fail(lostError_);
  AwaitSilence();
  if (Error e = backend_->Write(bytes)) {
    NoteLoss(e);
    return Fail(e);
  }
  return Succeed();
}

// A lost device stays lost until the port is closed and opened again.
void SerialPortControl::NoteLoss(const Error& e) {
  if (e.kind != ErrorKind::DeviceLost || lost_) return;
  lost_ = true;
  lostError_ = e;
}

// Moves what the OS holds into the receive buffer; `got` counts the bytes moved.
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
    rx_.insert(rx_.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    got += n;
    if (n > 0) lastHeard_ = std::chrono::steady_clock::now();
    if (n < room) break;  // the OS has nothing more just now
  }
  return {};
}

// A poll that found nothing new is due kEmptyPollPace after the previous one,
// counted from the first empty poll of the wait. An early poll sleeps through
// the pace of kPollsPerSleep polls (a byte ends the sleep at once), and the
// read after it answers the polls that fell due meanwhile. Returns false for
// a poll that such a read has already answered.
bool SerialPortControl::PaceEmptyPoll() {
  if (!pacing_) return true;
  if (credit_ > 0) {
    --credit_;
    return false;
  }
  const auto now = std::chrono::steady_clock::now();
  if (now < nextPoll_) backend_->WaitReadable(nextPoll_ + kEmptyPollPace * kPollsPerSleep - now);
  return true;
}

// Bytes only pile up, so a read that finds nothing also answers every poll
// that fell due before it, during a sleep or a stall of the machine alike.
// Only for a backend whose sleeps take real time; the in-memory line keeps
// one read per poll.
void SerialPortControl::CreditOverduePolls() {
  if (!backend_->SleepsInRealTime()) return;
  const auto behind = std::chrono::steady_clock::now() - nextPoll_;
  if (behind <= std::chrono::steady_clock::duration::zero()) return;
  credit_ = static_cast<int32_t>(
      std::min<int64_t>(behind / kEmptyPollPace, std::numeric_limits<int32_t>::max()));
}

void SerialPortControl::StopPacing() {
  pacing_ = false;
  credit_ = 0;
}

int16_t SerialPortControl::InBufferCount() {
  if (!open_) return 0;
  if (lost_) {
    Fail(lostError_);
    return static_cast<int16_t>(rx_.size());
  }
  if (!PaceEmptyPoll()) {
    nextPoll_ += kEmptyPollPace;
    Succeed();
    return static_cast<int16_t>(rx_.size());
  }
  size_t got = 0;
  const Error e = Drain(got);
  if (got > 0 || e) {
    StopPacing();
  } else if (!pacing_) {
    pacing_ = true;
    nextPoll_ = std::chrono::steady_clock::now() + kEmptyPollPace;
  } else {
    nextPoll_ += kEmptyPollPace;
    CreditOverduePolls();
  }
  if (e) {
    Fail(e);
  } else {
    Succeed();
  }
  return static_cast<int16_t>(rx_.size());
}

// The OS's bytes are taken in before the flush only to be counted; what
// arrives between the flush and the end is taken in and counted as well.
Error SerialPortControl::ClearInBuffer(size_t* dropped) {
  size_t count = rx_.size();
  rx_.clear();
  if (dropped) *dropped = 0;
  if (!open_) return Fail(NotOpenError());
  if (lost_) return Fail(lostError_);
  size_t got = 0;
  Error e = Drain(got);
  count += rx_.size();
  rx_.clear();
  if (!e) e = backend_->DiscardInput();
  if (!e) e = Drain(got);
  count += rx_.size();
  rx_.clear();
  if (dropped) *dropped = count;
  return e ? Fail(e) : Succeed();
}

std::vector<uint8_t> SerialPortControl::Input() {
  const size_t want = inputLen_ <= 0 ? rx_.size() : std::min<size_t>(inputLen_, rx_.size());
  std::vector<uint8_t> out(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(want));
  rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(want));
  return out;
}

std::vector<uint8_t> SerialPortControl::Peek(size_t n) const {
  const size_t want = std::min(n, rx_.size());
  return std::vector<uint8_t>(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(want));
}

}  // namespace serial
