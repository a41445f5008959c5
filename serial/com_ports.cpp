// COM1..COM6 over the ports found, and the ports an operator may type.
#include <cstdlib>

#include "serial/discovery.h"
#include "serial/net_address.h"
#include "text/quote.h"

namespace serial {
namespace {

constexpr int kComPorts = 6;

Error Untypable(const std::string& text, const std::string& what, const std::string& why) {
  return MakeError(ErrorKind::NoSuchPort, "",
                   (what.empty() ? "" : what + ": ") + text::QuoteShortened(text, kPortQuoteChars) +
                       " " + why +
                       "; type a device path (/dev/ttyUSB0, /dev/serial/by-id/...), "
                       "tcp://HOST:PORT or rfc2217://HOST:PORT");
}

bool HasControlCharacter(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

// "\"tcp://x\" has no :PORT" -> "has no :PORT": the quoted text is said once.
std::string ReasonOnly(const Error& e, const std::string& text) {
  const std::string quoted = text::QuoteShortened(text, kPortQuoteChars) + " ";
  return e.osMessage.rfind(quoted, 0) == 0 ? e.osMessage.substr(quoted.size()) : e.osMessage;
}

}  // namespace

std::vector<ComPort> MapComPorts(const EnvLookup& env, const std::vector<FoundPort>& found) {
  std::vector<ComPort> ports;
  for (int n = 1; n <= kComPorts; ++n) {
    ComPort p;
    p.number = n;
    const std::string var = "TOLVANE_COM" + std::to_string(n);
    const char* chosen = env ? env(var.c_str()) : nullptr;
    if (chosen != nullptr && *chosen != '\0') {
      p.device = chosen;
      p.label = "set by " + var;
    } else if (static_cast<size_t>(n) <= found.size()) {
      p.device = found[static_cast<size_t>(n - 1)].device;
      p.label = found[static_cast<size_t>(n - 1)].label;
      p.byId = found[static_cast<size_t>(n - 1)].byId;
    } else {
      p.label = "no port";
    }
    ports.push_back(p);
  }
  return ports;
}

std::vector<ComPort> CurrentComPorts() {
  return MapComPorts([](const char* name) { return std::getenv(name); }, DiscoverPorts());
}

PortResolver DiscoveringPortResolver() {
  return [](int port) -> std::string {
    if (port < 1 || port > kComPorts) return "";
    return CurrentComPorts()[static_cast<size_t>(port - 1)].device;
  };
}

std::string StableNameAmong(const std::vector<FoundPort>& found, const std::string& device) {
  for (const FoundPort& f : found)
    if (f.device == device && !f.byId.empty()) return f.byId;
  return device;
}

StableNameFinder DiscoveringStableName() {
  return [](int port, const std::string& device) -> std::string {
    const std::string var = "TOLVANE_COM" + std::to_string(port);
    const char* chosen = std::getenv(var.c_str());
    if (chosen != nullptr && *chosen != '\0') return device;
    return StableNameAmong(DiscoverPorts(), device);
  };
}

Error CheckTypedPort(const std::string& text, const std::string& what) {
  if (text.empty()) return Untypable(text, what, "is empty");
  if (HasControlCharacter(text)) return Untypable(text, what, "holds a control character");
  if (HasScheme(text)) {
    NetAddress ignored;
    if (Error e = ParseNetAddress(text, ignored)) return Untypable(text, what, ReasonOnly(e, text));
    return {};
  }
  if (text[0] == '/') return {};
  return Untypable(text, what, "is not a port");
}

}  // namespace serial
