/*
 * Reads the program's own options from the raw argument list and builds the help text. The scans
 * share no state, so they can run in any order. Each starts after the program name, stops at "--"
 * and passes over what it does not know. The profile and language scans return a value or an error
 * text, never both.
 */
#include "window/usage.h"

#include <string>
#include <string_view>

#include "window/window_words.h"

namespace window {

// An option's value is not skipped here, so "--profile --help" asks for help too.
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
      // Stepping over the value keeps it from being read as an option: after --profile, even "--"
      // is a file name.
      path = argv[++i];
    } else if (a.starts_with("--profile=")) {
      path = std::string(a.substr(10));
    } else {
      continue;
    }
    // Only a non-empty path is ever stored, so a path already here means an earlier --profile.
    if (found.path) return {std::nullopt, "--profile is given twice"};
    if (path->empty()) return {std::nullopt, "--profile needs a file"};
    found.path = path;
  }
  return found;
}

LanguageChoice LanguageFromArguments(int argc, const char* const* argv) {
  LanguageChoice choice;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--") break;
    std::string_view value;
    if (a == "--lang") {
      if (i + 1 == argc) return {{}, "--lang needs a value: en or zh_CN"};
      value = argv[++i];
    } else if (a.substr(0, 7) == "--lang=") {
      value = a.substr(7);
    } else {
      continue;
    }
    // An empty value, as in "--lang=", is refused here too. A bad value ends the scan at once,
    // even if a good one follows; the message quotes at most 40 bytes of it.
    if (value != "en" && value != "zh_CN")
      return {{},
              "--lang: \"" + std::string(value.substr(0, 40)) + (value.size() > 40 ? "…" : "") +
                  "\" is not a language of the window (en, zh_CN)"};
    choice.language = std::string(value);
  }
  return choice;
}

// The man page tolvane(1) and this text are checked against each other by
// tests/install: an option added here must be added there too.
const char* UsageText() {
  // Built on the first call and kept for the rest of the run, so the pointer returned stays valid
  // and callers must not free it.
  static const std::string text =
      std::string(R"(usage: tolvane [--profile FILE] [--lang LANG] [QT-OPTIONS]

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
  --lang LANG         the window's language: en or zh_CN (default: the
                      system's locale, LANGUAGE, LC_ALL, LC_MESSAGES, LANG;
                      English where it has no translation)

)") + SystemWindowWords().usagePorts +
      "Nothing is kept between runs unless a profile is saved (Save profile...\n"
      "in the context menu).\n";
  return text.c_str();
}

}  // namespace window
