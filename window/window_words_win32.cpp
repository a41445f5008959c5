/*
 * Supplies the Windows wording for the same fields as the POSIX file, here saying what the system
 * does not offer and what to use instead. A field added to WindowWords needs its text in both
 * files.
 */
#include "window/window_words.h"

#include "text/words.h"

namespace window {

// The table is a static local, so the reference and its strings stay valid until the program ends.
// The order of the strings is the order of the fields. The last is a raw literal: its backslashes
// and line breaks reach the help as typed.
const WindowWords& SystemWindowWords() {
  static const WindowWords words{
      TOLVANE_NOOP("window words", "Direction by the port's driver (not available on Windows)"),
      TOLVANE_NOOP(
          "window words",
          "Windows has no driver interface that switches an RS-485 transceiver: a port so asked "
          "is refused at OPEN COM. Use an adapter with automatic direction control instead."),
      TOLVANE_NOOP("window words", "Low latency: each byte at once (not available on Windows)"),
      TOLVANE_NOOP(
          "window words",
          "Not available from here on Windows: the port opens without it and says so. Set an FTDI "
          "adapter's latency timer (16 ms by default) in the Device Manager, in the port's "
          "Advanced settings."),
      TOLVANE_NOOP("window words", "set the adapter's latency timer in the Device Manager"),
      R"(The port list COM1..COM6 stands for Windows' own COM1..COM6, or for
TOLVANE_COMn when it is set (a port as Windows names it, such as COM7 or
\\.\COM12, tcp://HOST:PORT or rfc2217://HOST:PORT); any other port is typed
into the list. Qt's own options (-platform NAME, -style STYLE, ...) work as in
every Qt program. Closing the window, or Windows asking it to close, ends the
tool: the wait in progress ends and the port is closed.
)",
  };
  return words;
}

}  // namespace window
