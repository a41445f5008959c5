#include "serial/win32_backend.h"

#include <algorithm>
#include <chrono>

#include "serial/device_backend.h"
#include "serial/port_options.h"
#include "serial/win32_error.h"
#include "serial/win32_ports.h"
#include "serial/win32_text.h"
#include "serial/win32_wait.h"

namespace serial {
namespace {

using std::chrono::nanoseconds;

// A read of bytes the driver already holds completes at once; past this it
// is taken for a driver that no longer answers.
constexpr std::chrono::milliseconds kWaitingBytesBound{1000};

nanoseconds WireTime(size_t bytes, uint32_t baud) {
  constexpr uint64_t kBitsPerByte = 11;  // start, 8 data, 2 stop: the longest frame used
  return nanoseconds(static_cast<uint64_t>(bytes) * kBitsPerByte * 1'000'000'000ULL /
                     (baud == 0 ? 1 : baud));
}

BYTE DcbParity(Parity p) {
  switch (p) {
    case Parity::Even:
      return EVENPARITY;
    case Parity::Odd:
      return ODDPARITY;
    case Parity::Mark:
      return MARKPARITY;
    case Parity::Space:
      return SPACEPARITY;
    case Parity::None:
      break;
  }
  return NOPARITY;
}

// Built from nothing, not from GetCommState (which under wine fails until
// the first SetCommState): binary, no flow control of any kind, no error or
// end-of-file character, errors never abort reads, the modem lines as the
// port control last set them.
DCB LineDcb(const LineSettings& s, bool dtr, bool rts) {
  DCB d{};
  d.DCBlength = sizeof d;
  d.BaudRate = s.baud;
  d.fBinary = TRUE;
  d.fParity = s.parity != Parity::None;
  d.fDtrControl = dtr ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
  d.fRtsControl = rts ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
  d.ByteSize = static_cast<BYTE>(s.dataBits);
  d.Parity = DcbParity(s.parity);
  d.StopBits = s.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
  // Unused with XON/XOFF off, but Windows refuses a DCB where they are equal.
  d.XonChar = 0x11;
  d.XoffChar = 0x13;
  d.XonLim = 2048;
  d.XoffLim = 512;
  return d;
}

bool FramingKept(const DCB& now, const LineSettings& s) {
  return now.ByteSize == s.dataBits && now.Parity == DcbParity(s.parity) &&
         now.StopBits == (s.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT);
}

// A port without modem lines (wine's pseudo terminals, some virtual ports)
// says so; that is no failure, as on Linux.
bool NoModemLines(DWORD code) {
  return code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION ||
         code == ERROR_INVALID_PARAMETER;
}

// The wait's read after a cancel: completed with the byte, or aborted.
bool Aborted(DWORD code) {
  return code == ERROR_OPERATION_ABORTED;
}

}  // namespace

Win32Backend::~Win32Backend() {
  Close();
}

Error Win32Backend::Unusable() const {
  if (!IsOpen())
    return MakeError(ErrorKind::NotOpen, device_,
                     TOLVANE_WORDS("port error", "the port is closed"));
  if (lost_) return MakeError(ErrorKind::DeviceLost, device_, lostWhy_);
  return {};
}

// Every failure of the open port comes through here: the codes that mean the
// adapter went away make it lost for good; the rest keep their own kind.
Error Win32Backend::FromWin32(unsigned long code) {
  if (!Win32MeansLoss(code)) {
    Error e = ErrorFromWin32(code, device_);
    if (e.kind == ErrorKind::Busy || e.kind == ErrorKind::NotFound) e.kind = ErrorKind::Io;
    return e;
  }
  lost_ = true;
  lostWhy_ = Win32Text(code);
  return MakeError(ErrorKind::DeviceLost, device_, lostWhy_);
}

Error Win32Backend::Open(const std::string& device) {
  Close();
  const std::wstring path = WideFromUtf8(DevicePathOf(device));
  // Share mode 0: no other program may open the port while this one has it.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED, nullptr);
  if (h == INVALID_HANDLE_VALUE) return ErrorFromWin32(GetLastError(), device);
  COMMPROP properties{};
  if (GetFileType(h) != FILE_TYPE_CHAR || !GetCommProperties(h, &properties)) {
    CloseHandle(h);
    return MakeError(ErrorKind::SettingsRefused, device,
                     TOLVANE_WORDS("port error", "not a serial device"));
  }
  DCB before{};
  before.DCBlength = sizeof before;
  if (GetCommState(h, &before)) before_ = before;
  COMMTIMEOUTS timeouts{};
  if (GetCommTimeouts(h, &timeouts)) beforeTimeouts_ = timeouts;
  // No time-out of the driver's own: a read ends when its bytes are there or
  // when it is cancelled, and every wait is WaitReadable's.
  COMMTIMEOUTS none{};
  readEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  writeEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!SetCommTimeouts(h, &none) || readEvent_ == nullptr || writeEvent_ == nullptr) {
    const DWORD code = GetLastError();
    handle_ = h;  // so that Close puts back what it took
    Close();
    return ErrorFromWin32(code, device);
  }
  handle_ = h;
  device_ = device;
  lost_ = false;
  lostWhy_.clear();
  early_.reset();
  applied_.reset();
  dtr_ = rts_ = true;
  return {};
}

void Win32Backend::Close() {
  if (IsOpen()) {
    if (!lost_ && before_) SetCommState(handle_, &*before_);
    if (!lost_ && beforeTimeouts_) SetCommTimeouts(handle_, &*beforeTimeouts_);
    CloseHandle(handle_);
  }
  for (HANDLE* event : {&readEvent_, &writeEvent_}) {
    if (*event != nullptr) CloseHandle(*event);
    *event = nullptr;
  }
  handle_ = INVALID_HANDLE_VALUE;
  before_.reset();
  beforeTimeouts_.reset();
  applied_.reset();
  early_.reset();
  lost_ = false;
  lostWhy_.clear();
  device_.clear();
}

Error Win32Backend::Configure(const LineSettings& settings) {
  if (Error e = Unusable()) return e;
  DCB wanted = LineDcb(settings, dtr_, rts_);
  if (!SetCommState(handle_, &wanted)) {
    const DWORD code = GetLastError();
    if (code == ERROR_INVALID_PARAMETER || code == ERROR_NOT_SUPPORTED)
      return MakeError(ErrorKind::SettingsRefused, device_, LineNotTakenWords(settings));
    return FromWin32(code);
  }
  DCB now{};
  now.DCBlength = sizeof now;
  if (!GetCommState(handle_, &now)) return FromWin32(GetLastError());
  text::Words why;
  if (!RateClose(settings.baud, now.BaudRate))
    why = RateNotKeptWords(settings.baud, now.BaudRate);
  else if (!FramingKept(now, settings))
    why = LineNotTakenWords(settings);
  if (why.empty()) {
    applied_ = wanted;
    baud_ = settings.baud;
    return {};
  }
  // A refusal leaves the line as it was.
  if (applied_) SetCommState(handle_, &*applied_);
  return MakeError(ErrorKind::SettingsRefused, device_, std::move(why));
}

Error Win32Backend::SetModemLine(DWORD function, bool& member, bool on) {
  if (Error e = Unusable()) return e;
  member = on;
  if (EscapeCommFunction(handle_, function)) return {};
  const DWORD code = GetLastError();
  if (NoModemLines(code)) return {};
  return FromWin32(code);
}

Error Win32Backend::SetDtr(bool on) {
  return SetModemLine(on ? SETDTR : CLRDTR, dtr_, on);
}

Error Win32Backend::SetRts(bool on) {
  return SetModemLine(on ? SETRTS : CLRRTS, rts_, on);
}

bool Win32Backend::Finish(OVERLAPPED& ov, DWORD& done, DWORD& code) {
  done = 0;
  if (GetOverlappedResult(handle_, &ov, &done, TRUE)) return true;
  code = GetLastError();
  return false;
}

Error Win32Backend::Write(std::span<const uint8_t> bytes) {
  if (Error e = Unusable()) return e;
  if (bytes.empty()) return {};
  const nanoseconds bound = WireTime(bytes.size(), baud_) + std::chrono::seconds(1);
  OVERLAPPED ov{};
  ov.hEvent = writeEvent_;
  ResetEvent(writeEvent_);
  if (!WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &ov)) {
    const DWORD code = GetLastError();
    if (code != ERROR_IO_PENDING) return FromWin32(code);
    if (WaitForSingleObject(writeEvent_, WholeMs(bound)) != WAIT_OBJECT_0) CancelIoEx(handle_, &ov);
  }
  DWORD done = 0;
  DWORD code = 0;
  if (!Finish(ov, done, code) && !Aborted(code)) return FromWin32(code);
  if (done == bytes.size()) return {};
  return MakeError(
      ErrorKind::Timeout, device_,
      TOLVANE_WORDS("port error", "the OS took %1 of %2 bytes in %3 ms")
          .Arg(std::to_string(done))
          .Arg(std::to_string(bytes.size()))
          .Arg(std::to_string(std::chrono::ceil<std::chrono::milliseconds>(bound).count())));
}

// Takes only what ClearCommError says the driver holds, so that the read
// completes at once (under wine it still reports pending first).
Error Win32Backend::Read(std::span<uint8_t> buffer, size_t& got) {
  got = 0;
  if (Error e = Unusable()) return e;
  if (buffer.empty()) return {};
  if (early_) {
    buffer[0] = *early_;
    early_.reset();
    got = 1;
  }
  DWORD errors = 0;
  COMSTAT status{};
  if (!ClearCommError(handle_, &errors, &status)) return FromWin32(GetLastError());
  const DWORD want = static_cast<DWORD>(std::min<size_t>(status.cbInQue, buffer.size() - got));
  if (want == 0) return {};
  OVERLAPPED ov{};
  ov.hEvent = readEvent_;
  ResetEvent(readEvent_);
  if (!ReadFile(handle_, buffer.data() + got, want, nullptr, &ov)) {
    const DWORD code = GetLastError();
    if (code != ERROR_IO_PENDING) return FromWin32(code);
    if (WaitForSingleObject(readEvent_, WholeMs(kWaitingBytesBound)) != WAIT_OBJECT_0)
      CancelIoEx(handle_, &ov);
  }
  DWORD done = 0;
  DWORD code = 0;
  if (!Finish(ov, done, code) && !Aborted(code)) return FromWin32(code);
  got += done;
  if (done == 0 && Aborted(code))
    return MakeError(
        ErrorKind::Io, device_,
        TOLVANE_WORDS("port error",
                      "the driver did not hand over the %1 bytes it holds within %2 ms")
            .Arg(std::to_string(want))
            .Arg(std::to_string(kWaitingBytesBound.count())));
  return {};
}

std::optional<WaitResult> Win32Backend::StartWaitRead() {
  waitRead_ = OVERLAPPED{};
  waitRead_.hEvent = readEvent_;
  ResetEvent(readEvent_);
  if (ReadFile(handle_, &waitByte_, 1, nullptr, &waitRead_) || GetLastError() == ERROR_IO_PENDING)
    return std::nullopt;  // EndWaitRead takes a byte that came at once
  (void)FromWin32(GetLastError());
  return WaitResult::HungUp;  // the port cannot be waited on
}

std::optional<WaitResult> Win32Backend::EndWaitRead(bool cancelFirst) {
  if (cancelFirst) CancelIoEx(handle_, &waitRead_);
  DWORD done = 0;
  DWORD code = 0;
  if (Finish(waitRead_, done, code)) {
    if (done == 1) {
      early_ = waitByte_;
      return WaitResult::Readable;
    }
    return std::nullopt;
  }
  if (cancelFirst && Aborted(code)) return std::nullopt;
  (void)FromWin32(code);
  return WaitResult::HungUp;
}

// Bytes that are there already, or the byte an earlier wait took, make it
// readable at once; otherwise one 1-byte read and the cancel's event.
WaitResult Win32Backend::WaitReadable(Clock::TimePoint deadline, const CancelFlag* cancel) {
  if (!IsOpen() || lost_) return WaitResult::HungUp;
  if (early_) return WaitResult::Readable;
  DWORD errors = 0;
  COMSTAT status{};
  if (!ClearCommError(handle_, &errors, &status)) {
    (void)FromWin32(GetLastError());
    return WaitResult::HungUp;
  }
  if (status.cbInQue > 0) return WaitResult::Readable;
  // No read to start and cancel for what holds already.
  if (cancel != nullptr && cancel->Cancelled()) return WaitResult::Cancelled;
  if (TimeSource().Now() >= deadline) return WaitResult::TimedOut;
  for (;;) {
    if (const auto failed = StartWaitRead()) return *failed;
    const EventWait woke = WaitForEvent(readEvent_, deadline, cancel);
    const std::optional<WaitResult> ended = EndWaitRead(woke != EventWait::Event);
    switch (woke) {
      case EventWait::Event:
        if (ended) return *ended;
        break;  // the read ended without a byte: wait on
      case EventWait::Cancelled:
        return WaitResult::Cancelled;  // a byte that came meanwhile waits for Read
      case EventWait::TimedOut:
        return ended ? *ended : WaitResult::TimedOut;
      case EventWait::Failed:
        return WaitResult::HungUp;
    }
  }
}

Error Win32Backend::DiscardInput() {
  if (Error e = Unusable()) return e;
  early_.reset();
  if (PurgeComm(handle_, PURGE_RXCLEAR)) return {};
  return FromWin32(GetLastError());
}

Error Win32Backend::SetRs485(const Rs485Settings& wanted, Rs485Settings& applied) {
  applied = {};
  if (Error e = Unusable()) return e;
  if (!wanted.enabled) return {};
  return MakeError(ErrorKind::SettingsRefused, device_,
                   TOLVANE_WORDS("port error",
                                 "the driver's RS-485 mode is not available on Windows: use an "
                                 "adapter that switches its direction by itself"));
}

Error Win32Backend::SetLowLatency(bool on, bool& applied) {
  applied = false;
  if (Error e = Unusable()) return e;
  if (!on) return {};
  return MakeError(ErrorKind::SettingsRefused, device_,
                   TOLVANE_WORDS("port error",
                                 "low latency is not available from here on Windows: set the "
                                 "adapter's latency timer in the Device Manager (the port's "
                                 "Advanced settings)"));
}

std::unique_ptr<Backend> MakeDeviceBackend() {
  return std::make_unique<Win32Backend>();
}

}  // namespace serial
