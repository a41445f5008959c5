// Puts a KelmModule on the master side of a pseudo terminal: reads what the
// tool sends, finds frame ends by silence, and sends the replies paced like a
// real line.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>

#include "serial/pseudo_terminal.h"
#include "sim/kelm_module.h"

namespace sim {

struct ServeOptions {
  std::chrono::milliseconds turnaround{3};  // from the request's end to the reply's start
  std::chrono::milliseconds lateBy{500};    // added by the "late" fault
  bool wireTime = true;                     // bytes leave at the line's rate, 11 bits each (8N2)
  bool animateInputs = false;               // AI-1..AI-4 follow AnimatedInput
  // The line of an RS-485 adapter whose receiver hears its own transmitter:
  // every byte the tool sends comes back to it at once, whatever the module
  // does. A property of the line, not of the module, so the shell plays it.
  bool echo = false;
  std::ostream* log = nullptr;
  // Called on the serving thread after each exchange, once its reply has left.
  std::function<void(const Exchange&)> onExchange;
};

// Serves until `stop` is set; notices it within a few tens of milliseconds.
void Serve(KelmModule& module, serial::PseudoTerminal& line, const ServeOptions& options,
           const std::atomic<bool>& stop);

// How long the line stays silent between frames: 3.5 characters, at least 5 ms
// (a pseudo terminal hands over bytes in bursts, not at the line's pace).
std::chrono::nanoseconds InterFrameGap(uint32_t baud);

// The time one byte takes on the wire at 8N2: 11 bits.
std::chrono::nanoseconds ByteTime(uint32_t baud);

}  // namespace sim
