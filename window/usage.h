// What `tolvane --help` prints, and when it is asked for. Plain C++: the help
// must come before QApplication, which needs a display.
#pragma once

#include <optional>
#include <string>

namespace window {

// True when the arguments (after the program name) ask for the help text:
// --help or -h before a "--".
bool AsksForHelp(int argc, const char* const* argv);

// --profile FILE or --profile=FILE before a "--": the file, or why the
// option cannot be taken (no file after it, given twice). Other arguments
// are Qt's.
struct ProfileArgument {
  std::optional<std::string> path;
  std::string error;
};
ProfileArgument FindProfileArgument(int argc, const char* const* argv);

const char* UsageText();

// The window's language from --lang VALUE or --lang=VALUE (the last one
// counts; none after a "--"): "en" or "zh_CN", empty when not given, so that
// the system's locale decides. `error` names a bad or missing value.
struct LanguageChoice {
  std::string language;
  std::string error;
};
LanguageChoice LanguageFromArguments(int argc, const char* const* argv);

}  // namespace window
