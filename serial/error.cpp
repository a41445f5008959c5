/*
 * Turns a failure into one line for the operator and maps errno values to kinds. MakeError and
 * ErrorFromErrno build an Error, whose port number, owner, group and holder start out unset and
 * enter the wording only once filled in. ErrorWords assembles the line from the kind, the detail,
 * a hint chosen by kind and the place in front; Text() gives its English. The functions share no
 * state: what they say comes from the Error and the phrases in SystemPortWords().
 */
#include "serial/error.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "serial/net_address.h"
#include "serial/port_names.h"
#include "text/quote.h"
#include "text/words.h"

namespace serial {
namespace {

// A typed device may be of any length; a message names it shortened, as it
// quotes any other text from outside.
std::string Device(const Error& e) {
  return text::Shortened(e.device, kPortQuoteChars);
}

// Port 3 on /dev/ttyUSB0 gives "COM3 (/dev/ttyUSB0)". With only one of the two known, that one
// stands alone; with neither the result is empty, and ErrorWords then adds no prefix.
std::string Place(const Error& e) {
  const std::string com = e.port > 0 ? "COM" + std::to_string(e.port) : "";
  if (com.empty()) return Device(e);
  if (e.device.empty()) return com;
  return com + " (" + Device(e) + ")";
}

// A case-sensitive prefix test without parsing, so it also holds for an address that
// ParseNetAddress rejects.
bool IsNetworkPort(const std::string& device) {
  return device.rfind("tcp://", 0) == 0 || device.rfind("rfc2217://", 0) == 0;
}

std::string ComVariable(const Error& e) {
  return "TOLVANE_COM" + (e.port > 0 ? std::to_string(e.port) : std::string("<n>"));
}

// The fix for a device this user may not open, from who owns it: a group
// such as dialout can take the user in, a device of root alone cannot.
text::Words PermissionHint(const Error& e) {
  // With owner or group unknown, the advice is the platform's phrase followed by the device; where
  // the platform has no such phrase there is no hint.
  if (e.owner.empty() || e.group.empty()) {
    const text::Words hint = PortPhrase(SystemPortWords().permissionHint);
    if (hint.empty()) return {};
    return TOLVANE_WORDS("port error", "%1 %2")
        .Arg(hint)
        .Arg(e.device.empty() ? "<device>" : Device(e));
  }
  // Joining the group helps only if the group may open the device. Group root goes on to the text
  // below even when it may, and that text then names root; with groupMayOpen false it names the
  // owner instead.
  if (e.groupMayOpen && e.group != "root")
    return TOLVANE_WORDS("port error",
                         "%1 belongs to user %2 and group %3: add your user to %3 (sudo usermod "
                         "-aG %3 $USER) and log in again")
        .Arg(Device(e))
        .Arg(e.owner)
        .Arg(e.group);
  return TOLVANE_WORDS("port error",
                       "%1 belongs to user %2 and group %3, and only %4 may open it: run the "
                       "tool as %4, or give the device a group with a udev rule")
      .Arg(Device(e))
      .Arg(e.owner)
      .Arg(e.group)
      .Arg(e.groupMayOpen ? "root" : e.owner);
}

text::Words NotFoundHint(const Error& e) {
  if (IsNetworkPort(e.device))
    return TOLVANE_WORDS("port error", "check the host name and that the device server runs");
  // A typed path: no variable to set, the path itself is wrong.
  if (e.port == 0 && !e.device.empty()) return PortPhrase(SystemPortWords().typedNotFoundHint);
  // The variable reads TOLVANE_COM3 for port 3, and TOLVANE_COM<n> when neither number nor device
  // is known.
  return TOLVANE_WORDS("port error", "set %1 to the adapter's device, e.g. %1=%2")
      .Arg(ComVariable(e))
      .Arg(SystemPortWords().exampleDevice);
}

// Empty words mean no hint, and ErrorWords then leaves out the "; " as well.
text::Words Hint(const Error& e) {
  switch (e.kind) {
    case ErrorKind::NotFound:
      return NotFoundHint(e);
    case ErrorKind::PermissionDenied:
      return PermissionHint(e);
    case ErrorKind::Busy:
      if (e.holder.empty()) return PortPhrase(SystemPortWords().busyHint);
      return TOLVANE_WORDS("port error", "end that program or close its port first");
    case ErrorKind::NoSuchPort:
      if (e.port > 0 && !e.device.empty())
        return TOLVANE_WORDS("port error", "%1 may name %2, tcp://HOST:PORT or rfc2217://HOST:PORT")
            .Arg(ComVariable(e))
            .Arg(PortPhrase(SystemPortWords().typedDevicesShort));
      return {};
    case ErrorKind::Io:
      if (!IsNetworkPort(e.device)) return {};
      return TOLVANE_WORDS("port error", "check that the device server runs and listens there");
    case ErrorKind::DeviceLost:
      return IsNetworkPort(e.device)
                 ? TOLVANE_WORDS("port error",
                                 "close and open the port again once the server is back")
                 : TOLVANE_WORDS("port error",
                                 "close and open the port again once the adapter is back");
    default:
      return {};
  }
}

text::Words KindWords(const Error& e) {
  if (e.kind == ErrorKind::Busy && !e.holder.empty())
    return TOLVANE_WORDS("port error", "port in use by %1").Arg(e.holder);
  return ErrorKindWords(e.kind);
}

// Compares byte by byte, ignoring case. The cast to unsigned char is needed because tolower is
// undefined for negative values other than EOF, which a char above 127 can become.
bool SameWords(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

text::Words Why(const Error& e) {
  // The translatable words count only while their English still equals osMessage. Once osMessage
  // has been changed on its own, it wins, so the window and the English text give the same reason.
  if (!e.why.empty() && text::English(e.why) == e.osMessage) return e.why;
  return e.osMessage;
}

text::Words ErrorKindWords(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::None:
      return TOLVANE_WORDS("port error", "no error");
    case ErrorKind::NotFound:
      return TOLVANE_WORDS("port error", "no such device");
    case ErrorKind::PermissionDenied:
      return TOLVANE_WORDS("port error", "permission denied");
    case ErrorKind::Busy:
      return TOLVANE_WORDS("port error", "port in use by another program");
    case ErrorKind::SettingsRefused:
      return TOLVANE_WORDS("port error", "settings refused");
    case ErrorKind::NoSuchPort:
      return TOLVANE_WORDS("port error", "no such port");
    case ErrorKind::NotOpen:
      return TOLVANE_WORDS("port error", "port not open");
    case ErrorKind::DeviceLost:
      return TOLVANE_WORDS("port error", "device lost");
    case ErrorKind::Timeout:
      return TOLVANE_WORDS("port error", "timed out");
    case ErrorKind::Io:
      return TOLVANE_WORDS("port error", "I/O error");
    case ErrorKind::Cancelled:
      return TOLVANE_WORDS("port error", "cancelled");
  }
  // Reached only by a value outside the enum. With no default in the switch, a compiler can warn
  // when a new kind has no text.
  return TOLVANE_WORDS("port error", "unknown error");
}

const char* ErrorKindText(ErrorKind kind) {
  return ErrorKindWords(kind).format;
}

// For Busy with holder "minicom (pid 4242)" on port 3, the line grows in this order: "port in use
// by minicom (pid 4242)", the system's reason, the hint to end that program, and last COM3 in
// front.
text::Words ErrorWords(const Error& e) {
  text::Words words = KindWords(e);
  // "permission denied: Permission denied" says nothing twice.
  if (!e.osMessage.empty() && !SameWords(e.osMessage, text::English(words)))
    words = text::Joined(std::move(words), Why(e));
  if (text::Words hint = Hint(e); !hint.empty())
    words = TOLVANE_WORDS("port error", "%1; %2").Arg(std::move(words)).Arg(std::move(hint));
  const std::string place = Place(e);
  if (place.empty()) return words;
  return text::Joined(place, std::move(words));
}

std::string Error::Text() const {
  return text::English(ErrorWords(*this));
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
    // These two count as a lost line, for which Hint advises reopening. Io is left for errno
    // values without a case, such as ECONNREFUSED.
    case EIO:
    case EPIPE:
      return ErrorKind::DeviceLost;
    case ETIMEDOUT:
      return ErrorKind::Timeout;
    default:
      return ErrorKind::Io;
  }
}

Error MakeError(ErrorKind kind, const std::string& device, text::Words why) {
  Error e;
  e.kind = kind;
  e.device = device;
  // Taken before the move below empties why. Words without a context are kept only as this text,
  // and Why() then returns it.
  e.osMessage = text::English(why);
  if (why.context != nullptr) e.why = std::move(why);
  return e;
}

Error ErrorFromErrno(int err, const std::string& device) {
  Error e;
  e.kind = KindFromErrno(err);
  e.device = device;
  // Copied into the string at once, since a later strerror call may overwrite its buffer. The why
  // field stays empty, so Why() returns this text.
  e.osMessage = std::strerror(err);
  return e;
}

}  // namespace serial
