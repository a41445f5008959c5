// The one error type of the serial layer: a kind for the program and the
// operating system's own words for the operator.
#pragma once

#include <string>

#include "text/words.h"

namespace serial {

enum class ErrorKind {
  None,
  NotFound,          // no such device (ENOENT, ENODEV, ENXIO)
  PermissionDenied,  // EACCES, EPERM
  Busy,              // another program holds the port (EBUSY, EWOULDBLOCK on the lock)
  SettingsRefused,   // settings text, rate or option the port does not accept
  NoSuchPort,        // a port number that names no port (0, out of range)
  NotOpen,           // operation that needs an open port
  DeviceLost,        // hang-up or EIO: the adapter went away; reopen to recover
  Timeout,           // the OS did not take the bytes in time
  Io,                // any other OS failure
  Cancelled,         // a wait was ended from another thread (CLOSE COM, Ctrl-C)
};

// A short fixed text for each kind.
const char* ErrorKindText(ErrorKind kind);
text::Words ErrorKindWords(ErrorKind kind);

struct Error {
  ErrorKind kind = ErrorKind::None;
  std::string device;     // device path involved, when known
  std::string osMessage;  // strerror() or the layer's own detail
  // The layer's own detail as words the window translates (osMessage is its
  // English); empty for the system's words.
  text::Words why;
  int port = 0;  // COM number involved, when known (1..)
  // PermissionDenied: the device's owner and group, and whether its group may
  // read and write it (otherwise only the owner may); empty when unknown.
  std::string owner;
  std::string group;
  bool groupMayOpen = false;
  // Busy: the program that holds the device, "minicom (pid 4242)", when the
  // system tells.
  std::string holder;

  bool ok() const { return kind == ErrorKind::None; }
  explicit operator bool() const { return !ok(); }
  // One line for the operator: what failed, on which COMn and device, why,
  // and the fix that fits. The one place that words an error.
  std::string Text() const;
};

// Error::Text() as words the window translates.
text::Words ErrorWords(const Error& e);

// Maps an errno value to a kind; the one place that does so.
ErrorKind KindFromErrno(int err);
// An Error of `kind` on `device` with the layer's own words for why.
// `why` marked with TOLVANE_WORDS where the layer words it, or the system's text.
Error MakeError(ErrorKind kind, const std::string& device, text::Words why);
// osMessage as words: the layer's own where it still holds them.
text::Words Why(const Error& e);
// An Error from errno, with strerror() as its OS message.
Error ErrorFromErrno(int err, const std::string& device);

}  // namespace serial
