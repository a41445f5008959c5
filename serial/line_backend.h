// The Backend the tools use: the device string chooses the line.
// tcp://HOST:PORT is raw TCP to a device server, rfc2217://HOST:PORT is
// telnet with the COM-PORT-OPTION, anything else a terminal device.
#pragma once

#include <memory>

#include "serial/backend.h"

namespace serial {

class LineBackend : public Backend {
 public:
  LineBackend();
  ~LineBackend() override;

  // Chooses the backend for `device` and opens it. A malformed network form
  // or an unknown scheme is NoSuchPort; an empty device (a COMn with no
  // port behind it) is NotFound. Nothing is sent then.
  Error Open(const std::string& device) override;
  void Close() override { current_->Close(); }
  bool IsOpen() const override { return current_->IsOpen(); }
  Error Configure(const LineSettings& settings) override { return current_->Configure(settings); }
  Error SetDtr(bool on) override { return current_->SetDtr(on); }
  Error SetRts(bool on) override { return current_->SetRts(on); }
  Error Write(std::span<const uint8_t> bytes) override { return current_->Write(bytes); }
  Error Read(std::span<uint8_t> buffer, size_t& got) override {
    return current_->Read(buffer, got);
  }
  WaitResult WaitReadable(Clock::TimePoint deadline, const CancelFlag* cancel) override {
    return current_->WaitReadable(deadline, cancel);
  }
  Error DiscardInput() override { return current_->DiscardInput(); }
  bool LineFixed() const override { return current_->LineFixed(); }
  Error SetRs485(const Rs485Settings& wanted, Rs485Settings& applied) override {
    return current_->SetRs485(wanted, applied);
  }
  Error SetLowLatency(bool on, bool& applied) override {
    return current_->SetLowLatency(on, applied);
  }
  void WatchCancel(const CancelFlag* flag) override {
    Backend::WatchCancel(flag);
    current_->WatchCancel(flag);
  }

 private:
  enum class Kind { Device, RawTcp, Rfc2217 };
  // Keeps the backend of the same kind, so that what it learnt about a
  // server (which requests it never answers) holds across reopens.
  void Use(Kind kind);

  std::unique_ptr<Backend> current_;
  Kind kind_ = Kind::Device;
};

std::unique_ptr<Backend> MakeLineBackend();

}  // namespace serial
