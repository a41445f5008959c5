#include "serial/error.h"

#include <cerrno>
#include <cstring>

namespace serial {
namespace {

std::string Place(const Error& e) {
  const std::string com = e.port > 0 ? "COM" + std::to_string(e.port) : "";
  if (com.empty()) return e.device;
  if (e.device.empty()) return com;
  return com + " (" + e.device + ")";
}

std::string Hint(const Error& e) {
  const std::string var =
      "TOLVANE_COM" + (e.port > 0 ? std::to_string(e.port) : std::string("<n>"));
  switch (e.kind) {
    case ErrorKind::NotFound:
      return "set " + var + " to the adapter's device, e.g. " + var + "=/dev/ttyUSB0";
    case ErrorKind::PermissionDenied:
      return "add your user to the dialout group (sudo usermod -aG dialout $USER) and log in "
             "again";
    case ErrorKind::DeviceLost:
      return "close and open the port again once the adapter is back";
    default:
      return "";
  }
}

}  // namespace

const char* ErrorKindText(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::None:
      return "no error";
    case ErrorKind::NotFound:
      return "no such device";
    case ErrorKind::PermissionDenied:
      return "permission denied";
    case ErrorKind::Busy:
      return "port in use by another program";
    case ErrorKind::SettingsRefused:
      return "settings refused";
    case ErrorKind::NoSuchPort:
      return "no such port";
    case ErrorKind::NotOpen:
      return "port not open";
    case ErrorKind::DeviceLost:
      return "device lost";
    case ErrorKind::Timeout:
      return "timed out";
    case ErrorKind::Io:
      return "I/O error";
  }
  return "unknown error";
}

std::string Error::Text() const {
  std::string text = Place(*this);
  if (!text.empty()) text += ": ";
  text += ErrorKindText(kind);
  if (!osMessage.empty()) text += ": " + osMessage;
  const std::string hint = Hint(*this);
  if (!hint.empty()) text += "; " + hint;
  return text;
}

ErrorKind KindFromErrno(int err) {
  switch (err) {
    case 0:
      return ErrorKind::None;
    case ENOENT:
    case ENOTDIR:
    case ENODEV:
    case ENXIO:
      return ErrorKind::NotFound;
    case EACCES:
    case EPERM:
      return ErrorKind::PermissionDenied;
    case EBUSY:
    case EWOULDBLOCK:
      return ErrorKind::Busy;
    case EINVAL:
    case ENOTTY:
      return ErrorKind::SettingsRefused;
    case EIO:
    case EPIPE:
      return ErrorKind::DeviceLost;
    case ETIMEDOUT:
      return ErrorKind::Timeout;
    default:
      return ErrorKind::Io;
  }
}

Error ErrorFromErrno(int err, const std::string& device) {
  Error e;
  e.kind = KindFromErrno(err);
  e.device = device;
  e.osMessage = std::strerror(err);
  return e;
}

}  // namespace serial
