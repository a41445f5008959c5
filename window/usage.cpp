#include "window/usage.h"

#include <string_view>

namespace window {

bool AsksForHelp(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--") return false;
    if (a == "--help" || a == "-h") return true;
  }
  return false;
}

// The man page tolvane(1) and this text are checked against each other by
// tests/install: an option added here must be added there too.
const char* UsageText() {
  return R"(usage: tolvane [QT-OPTIONS]

The operator window for one KELM analog I/O module on a Modbus RTU line: live
readout of AI-1..AI-4 and AO-1..AO-4 every 250 ms with a status lamp, writing
the four outputs, giving the module a new bus address or baud rate, and finding
it by scanning the six rates 38400 28800 19200 14400 9600 4800.

options:
  --help              this text

The port list COM1..COM6 stands for TOLVANE_COMn when it is set (a device path,
a /dev/serial/by-id/ path, tcp://HOST:PORT or rfc2217://HOST:PORT), otherwise
for the n-th serial port found on the machine (kelmctl ports shows which).
Qt's own options (-platform NAME, -display DISPLAY, -style STYLE, ...) work as
in every Qt program. SIGINT and SIGTERM end the tool as closing the window
does: the wait in progress ends and the port is closed.
)";
}

}  // namespace window
