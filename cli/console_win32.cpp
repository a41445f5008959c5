/*
 * Switches the console to UTF-8 output on Windows and supplies the pieces of the help text that
 * speak of COM names and of what is not available there, which UsageText() sets between its own.
 */
#include <windows.h>

#include "cli/console.h"

namespace cli {

// A pipe that loses its reader fails the write on Windows; there is no signal
// to ignore.
void PrepareOutput() {
  // Concerns only what a console displays: output sent to a file or a pipe keeps its bytes as
  // written.
  SetConsoleOutputCP(CP_UTF8);
}

const PortHelp& SystemPortHelp() {
  // Filled by position, in the order of PortHelp's members. Raw literals keep backslashes as
  // typed, so \\.\COM12 is not doubled here.
  static const PortHelp help{
      R"(  --port P            COM1..COM6 (the system's own, or what TOLVANE_COMn names),
                      another port (COM7, \\.\COM12), tcp://HOST:PORT or
                      rfc2217://HOST:PORT                           (default COM1)
)",
      R"(  --reconnect         watch: a lost port is opened again (the same port or URL)
                      every second; each loss and return is a record and a line on
                      standard error
)",
      R"(  --rs485             RS-485 direction by the port's driver: not available on
                      Windows, where a port so asked is refused (use an adapter
                      with automatic direction control)
  --rts-on-send, --rts-after-send, --delay-before MS, --delay-after MS,
  --rx-during-tx      with --rs485: its settings, refused with it
  --echo              the line repeats what is sent (an adapter that hears itself):
                      the bytes sent are dropped before each reply
  --low-latency       not available on Windows, said so, and the port opens without
                      it: set the adapter's latency timer in the Device Manager
)",
      R"(A typed port takes the same line options after '?', joined by '&', e.g.
  kelmctl --port "COM7?echo" read
)",
      R"(  ports               the ports found: COMn, device, label (the system's name)
)",
      R"(Any other port (COM7) or a network port counts as COM1.)",
  };
  return help;
}

}  // namespace cli
