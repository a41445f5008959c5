#include "serial/error.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "serial/net_address.h"
#include "serial/port_names.h"
#include "text/quote.h"

namespace serial {
namespace {

// A typed device may be of any length; a message names it shortened, as it
// quotes any other text from outside.
std::string Device(const Error& e) {
  return text::Shortened(e.device, kPortQuoteChars);
}

std::string Place(const Error& e) {
  const std::string com = e.port > 0 ? "COM" + std::to_string(e.port) : "";
  if (com.empty()) return Device(e);
  if (e.device.empty()) return com;
  return com + " (" + Device(e) + ")";
}

bool IsNetworkPort(const std::string& device) {
  return device.rfind("tcp://", 0) == 0 || device.rfind("rfc2217://", 0) == 0;
}

std::string ComVariable(const Error& e) {
  return "TOLVANE_COM" + (e.port > 0 ? std::to_string(e.port) : std::string("<n>"));
}

// The fix for a device this user may not open, from who owns it: a group
// such as dialout can take the user in, a device of root alone cannot.
std::string PermissionHint(const Error& e) {
  if (e.owner.empty() || e.group.empty()) {
    const std::string hint = SystemPortWords().permissionHint;
    if (hint.empty()) return "";
    return hint + " " + (e.device.empty() ? "<device>" : Device(e));
  }
  const std::string owners = Device(e) + " belongs to user " + e.owner + " and group " + e.group;
  if (e.groupMayOpen && e.group != "root")
    return owners + ": add your user to " + e.group + " (sudo usermod -aG " + e.group +
           " $USER) and log in again";
  const std::string only = e.groupMayOpen ? "root" : e.owner;
  return owners + ", and only " + only + " may open it: run the tool as " + only +
         ", or give the device a group with a udev rule";
}

std::string NotFoundHint(const Error& e) {
  if (IsNetworkPort(e.device)) return "check the host name and that the device server runs";
  // A typed path: no variable to set, the path itself is wrong.
  if (e.port == 0 && !e.device.empty()) return SystemPortWords().typedNotFoundHint;
  const std::string var = ComVariable(e);
  return "set " + var + " to the adapter's device, e.g. " + var + "=" +
         SystemPortWords().exampleDevice;
}

std::string Hint(const Error& e) {
  switch (e.kind) {
    case ErrorKind::NotFound:
      return NotFoundHint(e);
    case ErrorKind::PermissionDenied:
      return PermissionHint(e);
    case ErrorKind::Busy:
      return e.holder.empty() ? SystemPortWords().busyHint
                              : "end that program or close its port first";
    case ErrorKind::NoSuchPort:
      if (e.port > 0 && !e.device.empty())
        return ComVariable(e) + " may name " + SystemPortWords().typedDevicesShort +
               ", tcp://HOST:PORT or rfc2217://HOST:PORT";
      return "";
    case ErrorKind::Io:
      return IsNetworkPort(e.device) ? "check that the device server runs and listens there" : "";
    case ErrorKind::DeviceLost:
      return IsNetworkPort(e.device) ? "close and open the port again once the server is back"
                                     : "close and open the port again once the adapter is back";
    default:
      return "";
  }
}

std::string KindWords(const Error& e) {
  if (e.kind == ErrorKind::Busy && !e.holder.empty()) return "port in use by " + e.holder;
  return ErrorKindText(e.kind);
}

bool SameWords(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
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
    case ErrorKind::Cancelled:
      return "cancelled";
  }
  return "unknown error";
}

std::string Error::Text() const {
  std::string text = Place(*this);
  if (!text.empty()) text += ": ";
  const std::string words = KindWords(*this);
  text += words;
  // "permission denied: Permission denied" says nothing twice.
  if (!osMessage.empty() && !SameWords(osMessage, words)) text += ": " + osMessage;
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

Error MakeError(ErrorKind kind, const std::string& device, const std::string& why) {
  Error e;
  e.kind = kind;
  e.device = device;
  e.osMessage = why;
  return e;
}

Error ErrorFromErrno(int err, const std::string& device) {
  Error e;
  e.kind = KindFromErrno(err);
  e.device = device;
  e.osMessage = std::strerror(err);
  return e;
}

}  // namespace serial
