#include "serial/backend.h"

namespace serial {

// Only a terminal device of this machine has a driver to ask; a device
// server runs the direction and the timing of its own line.
Error Backend::SetRs485(const Rs485Settings& wanted, Rs485Settings& applied) {
  applied = {};
  if (!wanted.enabled) return {};
  return MakeError(
      ErrorKind::SettingsRefused, "",
      TOLVANE_WORDS("port error",
                    "RS-485 mode is set on the device server's own line, not from here"));
}

Error Backend::SetLowLatency(bool on, bool& applied) {
  applied = false;
  if (!on) return {};
  return MakeError(
      ErrorKind::SettingsRefused, "",
      TOLVANE_WORDS("port error",
                    "low latency is set on the device server's own line, not from here"));
}

}  // namespace serial
