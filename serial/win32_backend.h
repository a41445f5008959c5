// The Backend on a Windows serial port (\\.\COMn), opened for overlapped
// I/O. The one wait is a 1-byte read and the cancel's event in one
// WaitForMultipleObjects: the read ends when the first byte arrives, the
// event when the operator cancels, and a wait that ends otherwise cancels its
// read (CancelIoEx), so that no request is outstanding between calls. The
// byte that read took is handed out first by the next Read. Closing puts back
// the settings and time-outs the port had before the open, where Windows
// could tell them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "serial/backend.h"

namespace serial {

class Win32Backend : public Backend {
 public:
  Win32Backend() = default;
  ~Win32Backend() override;
  Win32Backend(const Win32Backend&) = delete;
  Win32Backend& operator=(const Win32Backend&) = delete;

  // `device` as typed (COM7, \\.\COM12) or as mapped (\\.\COM3).
  Error Open(const std::string& device) override;
  void Close() override;
  bool IsOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }
  // The rate is read back after it was set: a driver that accepts a rate and
  // runs another (wine runs 14400 and 28800 as 38400) is SettingsRefused,
  // and the line keeps what it ran before.
  Error Configure(const LineSettings& settings) override;
  Error SetDtr(bool on) override;
  Error SetRts(bool on) override;
  Error Write(std::span<const uint8_t> bytes) override;
  Error Read(std::span<uint8_t> buffer, size_t& got) override;
  WaitResult WaitReadable(Clock::TimePoint deadline, const CancelFlag* cancel) override;
  Error DiscardInput() override;
  // Windows has no driver interface for either: the kernel's RS-485 mode is
  // Linux's, and an adapter's latency timer is set in its driver's settings.
  Error SetRs485(const Rs485Settings& wanted, Rs485Settings& applied) override;
  Error SetLowLatency(bool on, bool& applied) override;

 private:
  Error Unusable() const;
  Error FromWin32(unsigned long code);
  Error SetModemLine(DWORD function, bool& member, bool on);
  // Completes (or cancels and completes) the request of `ov`; the count of
  // bytes it moved in `done`, false with the code in `code` when it failed.
  bool Finish(OVERLAPPED& ov, DWORD& done, DWORD& code);
  // Starts the wait's 1-byte read; Readable when a byte came at once.
  std::optional<WaitResult> StartWaitRead();
  // The wait's read after its event or the deadline: the byte if it came.
  std::optional<WaitResult> EndWaitRead(bool cancelFirst);

  HANDLE handle_ = INVALID_HANDLE_VALUE;
  HANDLE readEvent_ = nullptr;
  HANDLE writeEvent_ = nullptr;
  OVERLAPPED waitRead_{};
  uint8_t waitByte_ = 0;
  std::optional<uint8_t> early_;  // taken by the wait, not yet by Read
  bool lost_ = false;
  std::string lostWhy_;
  std::string device_;
  uint32_t baud_ = 9600;
  bool dtr_ = true;
  bool rts_ = true;
  // What the driver runs now, as set by Configure; put back after a refusal.
  std::optional<DCB> applied_;
  // What the port had before the open; under wine there is nothing to read
  // until the first SetCommState, and then nothing is put back.
  std::optional<DCB> before_;
  std::optional<COMMTIMEOUTS> beforeTimeouts_;
};

}  // namespace serial
