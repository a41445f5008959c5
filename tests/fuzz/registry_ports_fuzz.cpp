// Arbitrary bytes as the registry's SERIALCOMM entries and SetupAPI's friendly
// names, which drivers write as they like, and the list of ports made of them.
//
// What must hold for every input, besides running without a sanitizer report:
// - every label is well-formed UTF-8 with no control character, so that
//   printing it (kelmctl ports, the window's tooltip) moves no terminal;
// - every port is listed once (Windows' names know no case), can be typed
//   back as it is listed, and opens under the name it is listed by;
// - COM ports come first, by number.
//
// Input: the bytes split at NUL into fields, taken three at a time as the
// driver's device object, the port name and the friendly name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "prints_safely.h"
#include "serial/discovery.h"
#include "serial/win32_ports.h"
#include "split_arguments.h"
#include "text/quote.h"

namespace {

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> fields = fuzz::SplitArguments(data, size);
  std::vector<serial::RegistryPort> entries;
  for (size_t i = 0; i + 1 < fields.size(); i += 3)
    entries.push_back({fields[i], fields[i + 1], i + 2 < fields.size() ? fields[i + 2] : ""});

  const std::vector<serial::FoundPort> ports = serial::PortsFromRegistry(entries);
  FUZZ_CHECK(ports.size() <= entries.size());
  int lastCom = 0;
  bool pastComPorts = false;
  for (size_t k = 0; k < ports.size(); ++k) {
    const serial::FoundPort& p = ports[k];
    FUZZ_CHECK(PrintsSafely(p.label) && !p.label.empty());
    FUZZ_CHECK(!serial::CheckTypedPort(p.device, "fuzz"));
    FUZZ_CHECK(serial::DevicePathOf(p.device) == p.device);
    FUZZ_CHECK(p.byId.empty());
    for (size_t j = 0; j < k; ++j) FUZZ_CHECK(Upper(ports[j].device) != Upper(p.device));
    const int com = serial::ComNumber(p.device.substr(4));
    if (com == 0) pastComPorts = true;
    FUZZ_CHECK(com == 0 || (!pastComPorts && com > lastCom));
    if (com > 0) lastCom = com;
  }
  return 0;
}
