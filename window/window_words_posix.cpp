/*
 * Supplies the Linux wording for the port options, their tooltips and the end of the help text. It
 * defines the same function as the Windows file, so a program can link only one of the two.
 */
#include "window/window_words.h"

#include "text/words.h"

namespace window {

const WindowWords& SystemWindowWords() {
  // Filled by position: the strings must keep the order of the fields in WindowWords. All are
  // plain char pointers, so two swapped ones would still compile and show up in the wrong place.
  // The last must end with a line break, since UsageText appends its closing sentence directly.
  static const WindowWords words{
      TOLVANE_NOOP("window words", "Direction by the port's driver (TIOCSRS485)"),
      TOLVANE_NOOP(
          "window words",
          "The driver raises RTS while it sends, switching the transceiver. A port whose driver "
          "has no RS-485 mode (most USB adapters) is refused at OPEN COM: use an adapter with "
          "automatic direction control instead."),
      TOLVANE_NOOP("window words", "Low latency: each byte at once (ASYNC_LOW_LATENCY)"),
      TOLVANE_NOOP(
          "window words",
          "An FTDI adapter then waits 1 ms instead of its 16 ms latency timer. Where only root may "
          "set it, the port opens without it and says so; a udev rule sets it for good (README)."),
      TOLVANE_NOOP("window words", "Port options… › low latency sets 1 ms; a udev rule keeps it"),
      R"(The port list COM1..COM6 stands for TOLVANE_COMn when it is set (a device path,
a /dev/serial/by-id/ path, tcp://HOST:PORT or rfc2217://HOST:PORT), otherwise
for the n-th serial port found on the machine (kelmctl ports shows which).
Qt's own options (-platform NAME, -display DISPLAY, -style STYLE, ...) work as
in every Qt program. SIGINT and SIGTERM end the tool as closing the window
does: the wait in progress ends and the port is closed.
)",
  };
  return words;
}

}  // namespace window
