#include "serial/line_backend.h"

#include "serial/net_address.h"
#include "serial/posix_backend.h"
#include "serial/raw_tcp_backend.h"
#include "serial/rfc2217_backend.h"

namespace serial {

LineBackend::LineBackend() : current_(std::make_unique<PosixBackend>()) {}
LineBackend::~LineBackend() = default;

Error LineBackend::Open(const std::string& device) {
  current_->Close();
  if (device.empty()) {
    Error e;
    e.kind = ErrorKind::NotFound;
    e.osMessage = "no port was found for it";
    return e;
  }
  if (!HasScheme(device)) {
    current_ = std::make_unique<PosixBackend>();
    return current_->Open(device);
  }
  NetAddress address;
  if (Error e = ParseNetAddress(device, address)) {
    e.device = device;
    return e;
  }
  if (address.scheme == NetScheme::RawTcp) {
    current_ = std::make_unique<RawTcpBackend>();
  } else {
    current_ = std::make_unique<Rfc2217Backend>();
  }
  return current_->Open(device);
}

std::unique_ptr<Backend> MakeLineBackend() {
  return std::make_unique<LineBackend>();
}

}  // namespace serial
