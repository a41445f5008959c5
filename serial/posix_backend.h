// The Backend on a POSIX terminal device (Linux). Closing leaves the
// terminal with the settings it had before the open.
#pragma once

#include <memory>
#include <optional>

#include "serial/backend.h"
#include "serial/serial_ioctls.h"
#include "serial/termios2_line.h"

namespace serial {

class PosixBackend : public Backend {
 public:
  // `ioctls`: how RS-485 and low latency reach the driver (tests give their own).
  explicit PosixBackend(std::shared_ptr<SerialIoctls> ioctls = SystemSerialIoctls())
      : ioctls_(std::move(ioctls)) {}
  ~PosixBackend() override;
  PosixBackend(const PosixBackend&) = delete;
  PosixBackend& operator=(const PosixBackend&) = delete;

  Error Open(const std::string& device) override;
  void Close() override;
  bool IsOpen() const override { return fd_ >= 0; }
  Error Configure(const LineSettings& settings) override;
  Error SetDtr(bool on) override;
  Error SetRts(bool on) override;
  Error Write(std::span<const uint8_t> bytes) override;
  Error Read(std::span<uint8_t> buffer, size_t& got) override;
  WaitResult WaitReadable(Clock::TimePoint deadline, const CancelFlag* cancel) override;
  Error DiscardInput() override;
  Error SetRs485(const Rs485Settings& wanted, Rs485Settings& applied) override;
  Error SetLowLatency(bool on, bool& applied) override;

 private:
  Error FromErrno(int err, text::Words why = {});
  Error SetModemLine(int line, bool on);
  Error Rs485Refusal(int err) const;
  void PutBackDriverModes();

  std::shared_ptr<SerialIoctls> ioctls_;

  int fd_ = -1;
  bool lost_ = false;
  std::string device_;
  uint32_t baud_ = 9600;
  // The terminal's settings before this program opened it, put back on close.
  SavedTermios2 before_{};
  bool saved_ = false;
  // The driver's RS-485 mode and serial flags before this program changed
  // them, put back on close as the terminal settings are.
  std::optional<serial_rs485> rs485Before_;
  std::optional<serial_struct> serialBefore_;
};

}  // namespace serial
