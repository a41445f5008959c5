// How a port is to run, as one value: from the window's lists and kelmctl's
// options through the session and the driver to the port control and its
// backend. The settings text "19200,N,8,2" is made from it only where the
// port control takes its Settings.
//
// The rate and the framing are all a port takes today. An option of the
// line (RS-485 direction, local echo, low latency) becomes a field here and
// a member of the backend that applies it; the port control applies the
// whole value at every open, so a reopen after a loss runs the port as it ran.
#pragma once

#include <cstdint>
#include <string>

#include "serial/backend.h"
#include "serial/error.h"

namespace serial {

struct PortOptions {
  LineSettings line;  // rate, parity, data and stop bits
  bool operator==(const PortOptions&) const = default;
};

// The module's line at `baud`: no parity, 8 data bits, 2 stop bits.
PortOptions ModuleLine(uint32_t baud);

// A rate as text: whole decimal digits, nothing else, above 0. Otherwise
// SettingsRefused saying that the text is not a baud rate. The one reading
// of a rate, for the settings text and for the window's baud list alike.
Error ParseRate(const std::string& text, uint32_t& baud);

// The module's line at the rate typed or chosen, or why the text is no rate.
Error ModuleLineFromRateText(const std::string& text, PortOptions& out);

// "19200,N,8,2": the Settings text of the port control for `line`.
std::string SettingsText(const LineSettings& line);
// "19200,N,8,2" -> LineSettings; SettingsRefused with a reason otherwise.
Error ParseSettings(const std::string& text, LineSettings& out);

}  // namespace serial
