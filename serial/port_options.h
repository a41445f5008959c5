// How a port is to run, as one value: from the window's lists and kelmctl's
// options through the session and the driver to the port control and its
// backend. The settings text "19200,N,8,2" is made from it only where the
// port control takes its Settings.
//
// Besides the rate and the framing, the options of real lines: RS-485
// direction by the driver, local echo, low latency. Each is a field here and
// (but for the echo, which the port control drops itself) a member of the
// backend that applies it; the port control applies the whole value at
// every open, so a reopen after a loss runs the port as it ran.
//
// The options of the line have one text, the query part of a typed port
// (/dev/ttyS1?rs485&delay-before=2) and what a profile stores: keys joined
// by '&', a flag alone, a number as key=value:
//
//   rs485            RS-485 mode: the driver drives RTS, high while sending
//   rts-on-send      RTS high while sending (the default of rs485)
//   rts-after-send   RTS high after sending instead (a transceiver wired the other way)
//   delay-before=MS  RTS this long before the first bit (0..100)
//   delay-after=MS   RTS held this long after the last bit (0..100)
//   rx-during-tx     the receiver stays on while sending
//   echo             the line repeats what is sent: drop it before the reply
//   low-latency      ask the driver for each byte as it comes (ASYNC_LOW_LATENCY)
//
// The RS-485 keys need rs485. Keys are read without regard to case; an
// unknown key, a key given twice, a flag with a value or a number out of its
// range is refused with a message that names it.
#pragma once

#include <cstdint>
#include <string>

#include "serial/backend.h"
#include "serial/error.h"
#include "text/words.h"

namespace serial {

struct PortOptions {
  LineSettings line;    // rate, parity, data and stop bits
  Rs485Settings rs485;  // off unless asked for
  bool echo = false;    // the bytes sent come back first: read and drop them
  bool lowLatency = false;
  bool operator==(const PortOptions&) const = default;
};

// The largest RTS delay the key takes, in ms: what the kernel's serial core keeps.
inline constexpr uint32_t kMaxRs485DelayMs = 100;

// Reads `text` (the part after '?', without it) into the line options of
// `out`, over what `out` holds: a key sets its option, the rest stay as
// they were; its line settings are never touched. On a refusal `out` is
// unchanged and the Error (SettingsRefused) names every unknown key, or the
// first other fault. An empty text changes nothing.
Error ParsePortOptionsText(const std::string& text, PortOptions& out);
// The line options of `options` as that text, in the order of the table
// above, only those that differ from the defaults ("" for none), so that
// parsing the text over default options gives the same line options back.
std::string PortOptionsText(const PortOptions& options);
// The line options alone are equal (the line settings left out).
bool SameLineOptions(const PortOptions& a, const PortOptions& b);

// A typed port and its options: "/dev/ttyS1?rs485" is the device
// "/dev/ttyS1" and the text "rs485"; without '?' the whole text is the
// device and `options` is empty.
struct TypedPortParts {
  std::string device;
  std::string options;
  bool hasOptions = false;  // a '?' was there, even with nothing after it
};
TypedPortParts SplitTypedPort(const std::string& text);

// For people: "RS-485 (RTS high while sending, 2 ms before, 0 ms after,
// receiver off while sending)"; "RS-485 off" when not enabled.
std::string Rs485Text(const Rs485Settings& s);
text::Words Rs485Words(const Rs485Settings& s);

// The module's line at `baud`: no parity, 8 data bits, 2 stop bits.
PortOptions ModuleLine(uint32_t baud);

// A rate as text: whole decimal digits, nothing else, above 0. Otherwise
// SettingsRefused saying that the text is not a baud rate. The one reading
// of a rate, for the settings text and for the window's baud list alike.
Error ParseRate(const std::string& text, uint32_t& baud);

// The module's line at the rate typed or chosen, or why the text is no rate.
Error ModuleLineFromRateText(const std::string& text, PortOptions& out);

// Whether a device that runs `actual` when asked for `wanted` is close
// enough: a UART divides a clock, so it may run close to the rate asked for;
// beyond 2% the frames of the two ends drift apart within one byte.
bool RateClose(uint32_t wanted, uint32_t actual);
// "19200 baud, 8 data bits, no parity, 2 stop bits", for a refusal.
std::string DescribeLine(const LineSettings& line);
text::Words DescribeLineWords(const LineSettings& line);
// A device's refusal of a line, in the words of every backend: "the device
// does not take <line>", "the device runs 19200 baud as 14400".
text::Words LineNotTakenWords(const LineSettings& wanted);
text::Words RateNotKeptWords(uint32_t wanted, uint32_t actual);

// "19200,N,8,2": the Settings text of the port control for `line`.
std::string SettingsText(const LineSettings& line);
// "19200,N,8,2" -> LineSettings; SettingsRefused with a reason otherwise.
Error ParseSettings(const std::string& text, LineSettings& out);

}  // namespace serial
