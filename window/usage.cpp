#include "window/usage.h"

#include <string>
#include <string_view>

#include "window/window_words.h"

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
  static const std::string text = std::string(R"(usage: tolvane [QT-OPTIONS]

The operator window for one KELM analog I/O module on a Modbus RTU line: live
readout of AI-1..AI-4 and AO-1..AO-4 every 250 ms with a status lamp, writing
the four outputs, giving the module a new bus address or baud rate, and finding
it by scanning the six rates 38400 28800 19200 14400 9600 4800.

options:
  --help              this text

)") + SystemWindowWords().usagePorts;
  return text.c_str();
}

}  // namespace window
