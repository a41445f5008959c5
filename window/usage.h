// What `tolvane --help` prints, and when it is asked for. Plain C++: the help
// must come before QApplication, which needs a display.
#pragma once

namespace window {

// True when the arguments (after the program name) ask for the help text:
// --help or -h before a "--".
bool AsksForHelp(int argc, const char* const* argv);

const char* UsageText();

}  // namespace window
