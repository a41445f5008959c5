/*
 * Makes a write to a closed pipe an ordinary error on POSIX and supplies the pieces of the help
 * text that speak of device paths, by-id names and driver features, which UsageText() sets between
 * its own.
 */
#include <csignal>

#include "cli/console.h"

namespace cli {

void PrepareOutput() {
  // With the signal ignored, such a write fails with EPIPE and the stream reports an error. The
  // setting holds for the whole process, so one call before the first output is enough.
  std::signal(SIGPIPE, SIG_IGN);
}

const PortHelp& SystemPortHelp() {
  // The members are filled by position and all are const char*, so two literals swapped here would
  // still compile and print in each other's place. The last literal has no final newline: it
  // continues a line of UsageText().
  static const PortHelp help{
      R"(  --port P            COM1..COM6 (mapped as in the window: TOLVANE_COMn, else the
                      n-th port found), a device path, a /dev/serial/by-id/ path,
                      tcp://HOST:PORT or rfc2217://HOST:PORT        (default COM1)
)",
      R"(  --reconnect         watch: a lost port is opened again (the same adapter by its
                      by-id name, the same path or URL), at once when the system
                      reports a serial device added, otherwise every second; each
                      loss and return is a record and a line on standard error
)",
      R"(  --rs485             RS-485 direction by the port's driver (TIOCSRS485): RTS high
                      while sending; a port whose driver has none is refused (use
                      an adapter with automatic direction control)
  --rts-on-send       with --rs485: RTS high while sending (the default)
  --rts-after-send    with --rs485: RTS high after sending instead
  --delay-before MS   with --rs485: RTS this long before the first bit (0..100)
  --delay-after MS    with --rs485: RTS held this long after the last bit (0..100)
  --rx-during-tx      with --rs485: the receiver stays on while sending
  --echo              the line repeats what is sent (an adapter that hears itself):
                      the bytes sent are dropped before each reply
  --low-latency       ask the driver for each byte at once (ASYNC_LOW_LATENCY):
                      an FTDI adapter then waits 1 ms instead of 16 before it hands
                      bytes over; where only root may, the port opens without it
)",
      R"(A typed port takes the same line options after '?', joined by '&', e.g.
  kelmctl --port '/dev/ttyS1?rs485&rts-after-send&delay-before=2' read
)",
      R"(  ports               the ports found: COMn, device, by-id name, label
)",
      R"(A device path, a by-id path or a network port counts as
COM1.)",
  };
  return help;
}

}  // namespace cli
