// How the port options' controls speak of RS-485 and low latency, in the
// words of the system they run on. One file per system, chosen by CMake:
// line_option_words_posix.cpp (the Linux driver's ioctls, a udev rule) and
// line_option_words_win32.cpp (neither is available from here on Windows:
// the options stay, a port so asked is refused or said to run without it).
#pragma once

namespace window {

struct LineOptionWords {
  const char* rs485Box;       // the RS-485 check box
  const char* rs485Tip;       // its tooltip
  const char* lowLatencyBox;  // the low-latency check box
  const char* lowLatencyTip;  // its tooltip
  const char* latencyFix;     // after a slow latency timer in the port list's tooltip
};
const LineOptionWords& SystemLineOptionWords();

}  // namespace window
