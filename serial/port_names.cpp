/*
 * Finds the device path for a COM number, from the environment first and the system's own name
 * second, and wraps port phrases for translation.
 */
#include "serial/port_names.h"

#include <cstdlib>

namespace serial {

std::string DevicePathForPort(int port, const EnvLookup& env) {
  if (port < 1) return "";
  const std::string name = "TOLVANE_COM" + std::to_string(port);
  // Calling an empty std::function would throw, so it counts as unset.
  const char* chosen = env ? env(name.c_str()) : nullptr;
  if (chosen != nullptr && *chosen != '\0') return chosen;
  return SystemDeviceForPort(port);
}

std::string DevicePathForPort(int port) {
  return DevicePathForPort(port, [](const char* name) { return std::getenv(name); });
}

text::Words PortPhrase(const char* phrase) {
  if (phrase == nullptr || *phrase == '\0') return {};
  return {"port words", phrase};
}

}  // namespace serial
