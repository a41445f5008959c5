// Arbitrary text as a port the operator typed or set in TOLVANE_COMn.
//
// What must hold for every input, besides running without a sanitizer report:
// - a network form is taken only with a known scheme, a host and a port in
//   1..65535, and the same parts written out again parse to the same address;
// - the check of a typed port takes exactly the network forms that parse and
//   the devices as the system names them, without control characters
//   (absolute paths on Linux; COM1..COM9999 and \\.\NAME on Windows), each
//   with options after '?' that parse (and neither RS-485 nor low latency on
//   a network port);
// - a refusal quotes the text shortened, never the whole of a long text.
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "serial/discovery.h"
#include "serial/net_address.h"
#include "serial/port_options.h"
#include "tests/support/platform.h"

namespace {

bool HasControl(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

std::string Written(const serial::NetAddress& a) {
  const std::string host = a.host.find(':') != std::string::npos ? "[" + a.host + "]" : a.host;
  return (a.scheme == serial::NetScheme::RawTcp ? "tcp://" : "rfc2217://") + host + ":" +
         std::to_string(a.port);
}

bool WindowsDevice(const std::string& s) {
  if (s.size() > 3 && s.size() <= 7 && (s[0] | 0x20) == 'c' && (s[1] | 0x20) == 'o' &&
      (s[2] | 0x20) == 'm' && s[3] != '0' &&
      s.find_first_not_of("0123456789", 3) == std::string::npos)
    return true;
  return s.size() > 4 && s.rfind("\\\\.\\", 0) == 0 &&
         s.find_first_of("\\/", 4) == std::string::npos;
}

bool SystemDevice(const std::string& s) {
  return test_support::kOnWindows ? WindowsDevice(s) : s[0] == '/';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  serial::NetAddress a;
  const serial::Error parsed = serial::ParseNetAddress(text, a);
  if (parsed.ok()) {
    FUZZ_CHECK(!a.host.empty());
    FUZZ_CHECK(a.port >= 1);
    FUZZ_CHECK(text.rfind(a.scheme == serial::NetScheme::RawTcp ? "tcp://" : "rfc2217://", 0) == 0);
    serial::NetAddress again;
    FUZZ_CHECK(serial::ParseNetAddress(Written(a), again).ok());
    FUZZ_CHECK(again.host == a.host && again.port == a.port && again.scheme == a.scheme);
  } else {
    FUZZ_CHECK(parsed.kind == serial::ErrorKind::NoSuchPort);
  }
  const serial::Error typed = serial::CheckTypedPort(text, "fuzz");
  const serial::TypedPortParts parts = serial::SplitTypedPort(text);
  const bool network = serial::HasScheme(parts.device);
  serial::PortOptions options;
  const bool optionsTaken = serial::ParsePortOptionsText(parts.options, options).ok() &&
                            !(network && (options.rs485.enabled || options.lowLatency));
  bool expected = false;
  serial::NetAddress device;
  if (!text.empty() && !HasControl(text) && optionsTaken)
    expected = network ? serial::ParseNetAddress(parts.device, device).ok()
                       : !parts.device.empty() && SystemDevice(parts.device);
  FUZZ_CHECK(typed.ok() == expected);
  if (!typed.ok()) FUZZ_CHECK(typed.Text().size() < 400);
  return 0;
}
