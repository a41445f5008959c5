// A Backend that passes every call on to another one and keeps what was read,
// so a soak knows exactly which bytes each transaction took off the line.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "serial/backend.h"

namespace soak {

// The vector is shared with whoever built this backend, who may empty it between transactions to
// get the bytes of one alone. It has no lock, so clearing and copying must not overlap a Read.
class RecordingBackend : public serial::Backend {
 public:
  RecordingBackend(std::unique_ptr<serial::Backend> inner,
                   std::shared_ptr<std::vector<uint8_t>> read)
      : inner_(std::move(inner)), read_(std::move(read)) {}

  serial::Error Open(const std::string& device) override { return inner_->Open(device); }
  void Close() override { inner_->Close(); }
  bool IsOpen() const override { return inner_->IsOpen(); }
  serial::Error Configure(const serial::LineSettings& s) override { return inner_->Configure(s); }
  serial::Error SetDtr(bool on) override { return inner_->SetDtr(on); }
  serial::Error SetRts(bool on) override { return inner_->SetRts(on); }
  serial::Error Write(std::span<const uint8_t> bytes) override { return inner_->Write(bytes); }
  // What arrived is recorded even when the inner read reports an error. This relies on the inner
  // backend setting got on every path, to no more than the buffer's size.
  serial::Error Read(std::span<uint8_t> buffer, size_t& got) override {
    serial::Error e = inner_->Read(buffer, got);
    read_->insert(read_->end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
    return e;
  }
  serial::WaitResult WaitReadable(serial::Clock::TimePoint deadline,
                                  const serial::CancelFlag* cancel) override {
    return inner_->WaitReadable(deadline, cancel);
  }
  serial::Clock& TimeSource() override { return inner_->TimeSource(); }
  // Bytes thrown away here do not pass through Read, so the record lacks them.
  serial::Error DiscardInput() override { return inner_->DiscardInput(); }

 private:
  std::unique_ptr<serial::Backend> inner_;
  std::shared_ptr<std::vector<uint8_t>> read_;
};

}  // namespace soak
