#include "serial/posix_backend.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "serial/device_backend.h"
#include "serial/port_access.h"
#include "serial/port_options.h"
#include "serial/posix_wait.h"
#include "serial/retry_eintr.h"
#include "serial/termios2_line.h"

namespace serial {
namespace {

using Steady = std::chrono::steady_clock;
using std::chrono::nanoseconds;

constexpr short kHangUpEvents = POLLHUP | POLLERR | POLLNVAL;

// An open device that suddenly is "not there" has been unplugged.
bool MeansLoss(int err) {
  const ErrorKind kind = KindFromErrno(err);
  return kind == ErrorKind::DeviceLost || kind == ErrorKind::NotFound;
}

Error Unusable(bool open, bool lost, const std::string& device) {
  if (!open)
    return MakeError(ErrorKind::NotOpen, device, TOLVANE_WORDS("port error", "the port is closed"));
  if (lost)
    return MakeError(ErrorKind::DeviceLost, device,
                     TOLVANE_WORDS("port error", "the device was lost before"));
  return {};
}

// Waits for `events` on fd until `deadline`; a signal does not shorten the
// wait. Returns the revents, 0 after the deadline, or -1 with errno.
int PollFor(int fd, short events, Steady::time_point deadline) {
  short revents = 0;
  switch (WaitFd(fd, events, deadline, nullptr, revents)) {
    case FdWait::Ready:
      return revents;
    case FdWait::Failed:
      return -1;
    case FdWait::TimedOut:
    case FdWait::Cancelled:
      break;
  }
  return 0;
}

nanoseconds WireTime(size_t bytes, uint32_t baud) {
  constexpr uint64_t kBitsPerByte = 11;  // start, 8 data, 2 stop: the longest frame used
  const uint64_t bits = static_cast<uint64_t>(bytes) * kBitsPerByte;
  return nanoseconds(bits * 1'000'000'000ULL / (baud == 0 ? 1 : baud));
}

// ERANGE and EINVAL from ApplyTermios2: the device would run something else.
text::Words RefusalWords(int fd, const LineSettings& wanted, int err) {
  LineSettings now;
  if (err == ERANGE && ReadTermios2(fd, now) == 0) return RateNotKeptWords(wanted.baud, now.baud);
  return LineNotTakenWords(wanted);
}

// Refuses what is not a terminal and claims the line for this program alone:
// flock holds against root as well, TIOCEXCL also against programs that do
// not lock.
Error TakeLine(int fd, const std::string& device) {
  LineSettings ignored;
  if (int err = ReadTermios2(fd, ignored)) {
    if (err == ENOTTY)
      return MakeError(ErrorKind::SettingsRefused, device,
                       TOLVANE_WORDS("port error", "not a serial device"));
    return ErrorFromErrno(err, device);
  }
  if (RetryEintr([&] { return flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
    if (errno == EWOULDBLOCK)
      return MakeError(ErrorKind::Busy, device,
                       TOLVANE_WORDS("port error", "the device is locked"));
    return ErrorFromErrno(errno, device);
  }
  if (RetryEintr([&] { return ioctl(fd, TIOCEXCL); }) != 0 && errno != ENOTTY)
    return ErrorFromErrno(errno, device);
  return {};
}

}  // namespace

PosixBackend::~PosixBackend() {
  Close();
}

// Every failure of the open device comes through here: the ones that mean
// the device went away make it lost for good; the rest keep their own kind.
Error PosixBackend::FromErrno(int err, text::Words why) {
  if (!MeansLoss(err)) return ErrorFromErrno(err, device_);
  lost_ = true;
  if (why.empty()) why = std::string(std::strerror(err));
  return MakeError(ErrorKind::DeviceLost, device_, std::move(why));
}

Error PosixBackend::Open(const std::string& device) {
  Close();
  const int fd = RetryEintr(
      [&] { return ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
  if (fd < 0) return WithAccessFacts(ErrorFromErrno(errno, device));
  if (Error e = TakeLine(fd, device)) {
    ::close(fd);
    return WithAccessFacts(e);
  }
  saved_ = SaveTermios2(fd, before_) == 0;
  // Raw from the start: no echo or line editing before the first Configure.
  if (const int err = MakeLineRaw(fd)) {
    if (saved_) (void)RestoreTermios2(fd, before_);
    (void)ioctl(fd, TIOCNXCL);
    ::close(fd);
    return ErrorFromErrno(err, device);
  }
  fd_ = fd;
  lost_ = false;
  device_ = device;
  return {};
}

void PosixBackend::Close() {
  if (fd_ < 0) return;
  // The exclusive flag belongs to the terminal, not to this descriptor: while
  // another descriptor keeps the terminal alive it would refuse the next open.
  (void)ioctl(fd_, TIOCNXCL);
  if (!lost_) PutBackDriverModes();
  rs485Before_.reset();
  serialBefore_.reset();
  if (saved_ && !lost_) (void)RestoreTermios2(fd_, before_);
  saved_ = false;
  ::close(fd_);
  fd_ = -1;
  lost_ = false;
  device_.clear();
}

Error PosixBackend::Configure(const LineSettings& settings) {
  if (Error e = Unusable(IsOpen(), lost_, device_)) return e;
  LineSettings before;
  const bool known = ReadTermios2(fd_, before) == 0;
  const int err = ApplyTermios2(fd_, settings);
  if (err == 0) {
    baud_ = settings.baud;
    return {};
  }
  if (err != ERANGE && err != EINVAL) return FromErrno(err);
  text::Words why = RefusalWords(fd_, settings, err);
  if (known) (void)ApplyTermios2(fd_, before);  // a refusal leaves the line as it was
  return MakeError(ErrorKind::SettingsRefused, device_, std::move(why));
}

Error PosixBackend::SetModemLine(int line, bool on) {
  if (Error e = Unusable(IsOpen(), lost_, device_)) return e;
  const unsigned long request = on ? TIOCMBIS : TIOCMBIC;
  if (RetryEintr([&] { return ioctl(fd_, request, &line); }) == 0) return {};
  const int err = errno;
  if (err == ENOTTY || err == EINVAL) return {};  // a pseudo terminal has no modem lines
  return FromErrno(err);
}

Error PosixBackend::SetDtr(bool on) {
  return SetModemLine(TIOCM_DTR, on);
}

Error PosixBackend::SetRts(bool on) {
  return SetModemLine(TIOCM_RTS, on);
}

Error PosixBackend::Write(std::span<const uint8_t> bytes) {
  if (Error e = Unusable(IsOpen(), lost_, device_)) return e;
  const nanoseconds bound = WireTime(bytes.size(), baud_) + std::chrono::seconds(1);
  const auto deadline = Steady::now() + bound;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        RetryEintr([&] { return ::write(fd_, bytes.data() + done, bytes.size() - done); });
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    const int err = n < 0 ? errno : 0;
    if (err != 0 && err != EAGAIN) return FromErrno(err);
    const int revents = PollFor(fd_, POLLOUT, deadline);
    if (revents < 0) return FromErrno(errno);
    if (revents & kHangUpEvents)
      return FromErrno(EIO, TOLVANE_WORDS("port error", "the line hung up"));
    if (revents == 0 && Steady::now() >= deadline)
      return MakeError(
          ErrorKind::Timeout, device_,
          TOLVANE_WORDS("port error", "the OS took %1 of %2 bytes in %3 ms")
              .Arg(std::to_string(done))
              .Arg(std::to_string(bytes.size()))
              .Arg(std::to_string(std::chrono::ceil<std::chrono::milliseconds>(bound).count())));
  }
  return {};
}

// The line is non-blocking with VMIN 1: EAGAIN when nothing waits, and 0
// bytes only when the line hung up (an unplugged adapter's tty).
Error PosixBackend::Read(std::span<uint8_t> buffer, size_t& got) {
  got = 0;
  if (Error e = Unusable(IsOpen(), lost_, device_)) return e;
  if (buffer.empty()) return {};
  const ssize_t n = RetryEintr([&] { return ::read(fd_, buffer.data(), buffer.size()); });
  if (n > 0) {
    got = static_cast<size_t>(n);
    return {};
  }
  if (n == 0) return FromErrno(EIO, TOLVANE_WORDS("port error", "the line hung up"));
  if (errno == EAGAIN || errno == EWOULDBLOCK) return {};
  return FromErrno(errno);
}

// Readable wins over a hang-up, so that the bytes that came before it are
// read first; the read after them finds the loss.
WaitResult PosixBackend::WaitReadable(Clock::TimePoint deadline, const CancelFlag* cancel) {
  if (!IsOpen() || lost_) return WaitResult::HungUp;
  short revents = 0;
  switch (WaitFd(fd_, POLLIN, deadline, cancel, revents)) {
    case FdWait::Ready:
      return (revents & POLLIN) ? WaitResult::Readable : WaitResult::HungUp;
    case FdWait::TimedOut:
      return WaitResult::TimedOut;
    case FdWait::Cancelled:
      return WaitResult::Cancelled;
    case FdWait::Failed:
      break;
  }
  return WaitResult::HungUp;  // the poll itself failed: the line cannot be waited on
}

Error PosixBackend::DiscardInput() {
  if (Error e = Unusable(IsOpen(), lost_, device_)) return e;
  if (RetryEintr([&] { return ioctl(fd_, TCFLSH, TCIFLUSH); }) == 0) return {};
  const int err = errno;
  return FromErrno(err);
}

std::unique_ptr<Backend> MakeDeviceBackend() {
  return std::make_unique<PosixBackend>();
}

}  // namespace serial

namespace serial {

// ENOTTY is the answer of every driver without the mode: pseudo terminals,
// most USB adapters (which switch direction in their own hardware, if at all).
Error PosixBackend::Rs485Refusal(int err) const {
  if (err == ENOTTY)
    return MakeError(
        ErrorKind::SettingsRefused, device_,
        TOLVANE_WORDS("port error",
                      "RS-485 mode refused: the driver of this port has no kernel RS-485 mode; use "
                      "an adapter with automatic direction control and open it without rs485"));
  return MakeError(ErrorKind::SettingsRefused, device_,
                   TOLVANE_WORDS("port error", "RS-485 mode refused by the driver: %1")
                       .Arg(std::string(std::strerror(err))));
}

Error PosixBackend::SetRs485(const Rs485Settings& wanted, Rs485Settings& applied) {
  applied = {};
  if (Error e = Unusable(IsOpen(), lost_, device_)) return e;
  serial_rs485 before{};
  if (const int err = ioctls_->GetRs485(fd_, before)) {
    if (!wanted.enabled && err == ENOTTY) return {};  // no such mode, and none asked for
    return Rs485Refusal(err);
  }
  // Not asked for: the mode stays as the board set it.
  if (!wanted.enabled) {
    applied = FromKernelRs485(before);
    return {};
  }
  serial_rs485 k = KernelRs485(wanted, before);
  if (const int err = ioctls_->SetRs485(fd_, k)) {
    if (MeansLoss(err)) return FromErrno(err);
    return Rs485Refusal(err);
  }
  if (!rs485Before_) rs485Before_ = before;
  serial_rs485 now{};
  if (const int err = ioctls_->GetRs485(fd_, now)) return Rs485Refusal(err);
  applied = FromKernelRs485(now);
  if (!applied.enabled)
    return MakeError(
        ErrorKind::SettingsRefused, device_,
        TOLVANE_WORDS("port error",
                      "RS-485 mode refused: the driver took the request but runs without it"));
  return {};
}

// Only the low-latency bit changes; the flags a user may not set stay as
// they are, so that the driver has no reason to ask for root.
Error PosixBackend::SetLowLatency(bool on, bool& applied) {
  applied = false;
  if (Error e = Unusable(IsOpen(), lost_, device_)) return e;
  serial_struct info{};
  if (const int err = ioctls_->GetSerial(fd_, info)) {
    if (!on) return {};
    return MakeError(
        ErrorKind::SettingsRefused, device_,
        TOLVANE_WORDS("port error", "low latency refused: the driver has no low-latency flag (%1)")
            .Arg(std::string(std::strerror(err))));
  }
  applied = (info.flags & ASYNC_LOW_LATENCY) != 0;
  if (applied == on) return {};
  serial_struct changed = info;
  changed.flags = on ? (info.flags | ASYNC_LOW_LATENCY) : (info.flags & ~ASYNC_LOW_LATENCY);
  if (const int err = ioctls_->SetSerial(fd_, changed)) {
    if (MeansLoss(err)) return FromErrno(err);
    if (err == EPERM || err == EACCES)
      return MakeError(ErrorKind::SettingsRefused, device_,
                       TOLVANE_WORDS("port error",
                                     "low latency refused: only root may set it on this port; a "
                                     "udev rule can set the adapter's latency timer for good"));
    return MakeError(ErrorKind::SettingsRefused, device_,
                     TOLVANE_WORDS("port error", "low latency refused by the driver: %1")
                         .Arg(std::string(std::strerror(err))));
  }
  if (!serialBefore_) serialBefore_ = info;
  serial_struct now{};
  applied = ioctls_->GetSerial(fd_, now) == 0 && (now.flags & ASYNC_LOW_LATENCY) != 0;
  return {};
}

void PosixBackend::PutBackDriverModes() {
  if (rs485Before_) (void)ioctls_->SetRs485(fd_, *rs485Before_);
  if (serialBefore_) (void)ioctls_->SetSerial(fd_, *serialBefore_);
}

}  // namespace serial
