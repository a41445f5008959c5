/*
 * Routes each open to a terminal device, raw TCP or RFC 2217 backend by the form of the device
 * string; the other calls go to whichever backend is current. The constructor already makes a
 * device backend, matching the initial kind_, so those calls have a target before the first Open.
 */
#include "serial/line_backend.h"

#include "serial/device_backend.h"
#include "serial/net_address.h"
#include "serial/raw_tcp_backend.h"
#include "serial/rfc2217_backend.h"

namespace serial {

LineBackend::LineBackend() : current_(MakeDeviceBackend()) {}
LineBackend::~LineBackend() = default;

void LineBackend::Use(Kind kind) {
  if (kind == kind_) return;
  kind_ = kind;
  switch (kind) {
    case Kind::Device:
      current_ = MakeDeviceBackend();
      break;
    case Kind::RawTcp:
      current_ = std::make_unique<RawTcpBackend>();
      break;
    case Kind::Rfc2217:
      current_ = std::make_unique<Rfc2217Backend>();
      break;
  }
  // A newly made backend has not seen the cancel flag given to this object earlier, so it is
  // handed on here.
  current_->WatchCancel(WatchedCancel());
}

Error LineBackend::Open(const std::string& device) {
  // Comes first, so that a rejected string also ends the earlier connection.
  current_->Close();
  if (device.empty())
    return MakeError(ErrorKind::NotFound, "",
                     TOLVANE_WORDS("port error", "no port was found for it"));
  if (!HasScheme(device)) {
    Use(Kind::Device);
    return current_->Open(device);
  }
  NetAddress address;
  if (Error e = ParseNetAddress(device, address)) {
    e.device = device;
    return e;
  }
  Use(address.scheme == NetScheme::RawTcp ? Kind::RawTcp : Kind::Rfc2217);
  return current_->Open(device);
}

std::unique_ptr<Backend> MakeLineBackend() {
  return std::make_unique<LineBackend>();
}

}  // namespace serial
