// What the window says of its system, in the words of that system. One file
// per system, chosen by CMake: window_words_posix.cpp (the Linux driver's
// ioctls, a udev rule, device paths, signals) and window_words_win32.cpp
// (RS-485 and low latency are not available from here on Windows: the
// options stay, a port so asked is refused or said to run without it).
#pragma once

namespace window {

struct WindowWords {
  const char* rs485Box;       // the port options' RS-485 check box
  const char* rs485Tip;       // its tooltip
  const char* lowLatencyBox;  // the low-latency check box
  const char* lowLatencyTip;  // its tooltip
  const char* latencyFix;     // after a slow latency timer in the port list's tooltip
  const char* usagePorts;     // the end of --help: the ports, Qt's options, the requests to end
};
// All but usagePorts are marked for translation (TOLVANE_NOOP) in the context
// "window words", where the window looks them up; --help stays English.
const WindowWords& SystemWindowWords();

}  // namespace window
