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

ProfileArgument FindProfileArgument(int argc, const char* const* argv) {
  ProfileArgument found;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--") break;
    std::optional<std::string> path;
    if (a == "--profile") {
      if (i + 1 >= argc) return {std::nullopt, "--profile needs a file"};
      path = argv[++i];
    } else if (a.starts_with("--profile=")) {
      path = std::string(a.substr(10));
    } else {
      continue;
    }
    if (found.path) return {std::nullopt, "--profile is given twice"};
    if (path->empty()) return {std::nullopt, "--profile needs a file"};
    found.path = path;
  }
  return found;
}

// The man page tolvane(1) and this text are checked against each other by
// tests/install: an option added here must be added there too.
const char* UsageText() {
  static const std::string text =
      std::string(R"(usage: tolvane [--profile FILE] [QT-OPTIONS]

The operator window for one KELM analog I/O module on a Modbus RTU line: live
readout of AI-1..AI-4 and AO-1..AO-4 every 250 ms with a status lamp, writing
the four outputs, giving the module a new bus address or baud rate, and finding
it by scanning the six rates 38400 28800 19200 14400 9600 4800.

options:
  --profile FILE      start from a saved profile (JSON): Serial No, BPS SELECT and
                      RTU ADDR as if typed, the port options, the maps to units
                      and AO in units; a file that is refused is said here and
                      no window opens
  --help              this text

)") + SystemWindowWords().usagePorts +
      "Nothing is kept between runs unless a profile is saved (Save profile...\n"
      "in the context menu).\n";
  return text.c_str();
}

}  // namespace window
