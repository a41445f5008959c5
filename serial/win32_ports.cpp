#include "serial/win32_ports.h"

#include <algorithm>
#include <cctype>

#include "serial/port_names.h"
#include "text/printable.h"

namespace serial {
namespace {

constexpr const char* kDeviceNamespace = "\\\\.\\";

bool UpperEquals(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

std::string Trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// A name Windows can open in its device namespace and a person can type back.
bool UsableName(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || c == '\\' || c == '/' || c == ':') return false;
  return true;
}

// The friendly name is Windows' own, in Windows' language: it stays as it is.
text::Words Label(const RegistryPort& entry) {
  const std::string friendly = Trimmed(entry.friendlyName);
  if (!friendly.empty()) return text::EscapeControls(friendly);
  const std::string object = Trimmed(entry.deviceObject);
  if (object.empty()) return TOLVANE_WORDS("port label", "serial port");
  return TOLVANE_WORDS("port label", "serial port %1").Arg(text::EscapeControls(object));
}

bool ListedBefore(const FoundPort& a, const FoundPort& b) {
  const int na = ComNumber(a.device.substr(4));
  const int nb = ComNumber(b.device.substr(4));
  if ((na > 0) != (nb > 0)) return na > 0;
  if (na != nb) return na < nb;
  return a.device < b.device;
}

}  // namespace

int ComNumber(const std::string& name) {
  if (name.size() < 4 || name.size() > 7 || !UpperEquals(name.substr(0, 3), "COM")) return 0;
  if (name[3] < '1' || name[3] > '9') return 0;
  int n = 0;
  for (size_t i = 3; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    n = n * 10 + (name[i] - '0');
  }
  return n;
}

std::string DevicePathOf(const std::string& name) {
  const int n = ComNumber(name);
  return n > 0 ? kDeviceNamespace + std::string("COM") + std::to_string(n) : name;
}

std::vector<FoundPort> PortsFromRegistry(const std::vector<RegistryPort>& entries) {
  std::vector<FoundPort> ports;
  for (const RegistryPort& entry : entries) {
    const std::string name = Trimmed(entry.portName);
    if (!UsableName(name)) continue;
    FoundPort p;
    p.device = ComNumber(name) > 0 ? DevicePathOf(name) : kDeviceNamespace + name;
    const bool listed = std::any_of(ports.begin(), ports.end(), [&](const FoundPort& other) {
      return UpperEquals(other.device, p.device);
    });
    if (listed) continue;
    Labelled(p, Label(entry));
    // serial.sys, the driver of the machine's own UARTs, names its devices so.
    p.onBoard = entry.deviceObject.rfind("\\Device\\Serial", 0) == 0;
    ports.push_back(p);
  }
  std::sort(ports.begin(), ports.end(), ListedBefore);
  return ports;
}

// COM1..COM6 are the system's own, as a Windows user expects, listed or not:
// a port a driver made without listing it (wine's) still opens.
ComPort SystemComPort(int number, const std::vector<FoundPort>& found) {
  ComPort p;
  p.number = number;
  p.device = SystemDeviceForPort(number);
  Labelled(p, TOLVANE_WORDS("port label", "not listed by Windows"));
  for (const FoundPort& f : found)
    if (UpperEquals(f.device, p.device)) {
      p.label = f.label;
      p.labelWords = f.labelWords;
    }
  return p;
}

}  // namespace serial
