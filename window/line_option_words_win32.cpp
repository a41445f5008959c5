/*
 * Supplies the Windows texts for the same port options, telling the operator that a port is
 * refused for RS-485 but opens without low latency.
 */
#include "window/line_option_words.h"

namespace window {

const LineOptionWords& SystemLineOptionWords() {
  // Built once and kept until the program ends, so callers may hold the reference.
  static const LineOptionWords words{
      "Direction by the port's driver (not available on Windows)",
      "Windows has no driver interface that switches an RS-485 transceiver: a port so asked "
      "is refused at OPEN COM. Use an adapter with automatic direction control instead.",
      "Low latency: each byte at once (not available on Windows)",
      "Not available from here on Windows: the port opens without it and says so. Set an FTDI "
      "adapter's latency timer (16 ms by default) in the Device Manager, in the port's "
      "Advanced settings.",
      "set the adapter's latency timer in the Device Manager",
  };
  return words;
}

}  // namespace window
