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

}  // namespace window
