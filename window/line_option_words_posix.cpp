/*
 * Supplies the Linux texts for the RS-485 and low-latency port options as one constant table,
 * handed out by reference.
 */
#include "window/line_option_words.h"

namespace window {

const LineOptionWords& SystemLineOptionWords() {
  // Filled by position: all five members are const char*, so two swapped strings would compile and
  // show in the wrong place.
  static const LineOptionWords words{
      "Direction by the port's driver (TIOCSRS485)",
      "The driver raises RTS while it sends, switching the transceiver. A port whose driver "
      "has no RS-485 mode (most USB adapters) is refused at OPEN COM: use an adapter with "
      "automatic direction control instead.",
      "Low latency: each byte at once (ASYNC_LOW_LATENCY)",
      "An FTDI adapter then waits 1 ms instead of its 16 ms latency timer. Where only root may "
      "set it, the port opens without it and says so; a udev rule sets it for good (README).",
      "Port options… › low latency sets 1 ms; a udev rule keeps it",
  };
  return words;
}

}  // namespace window
