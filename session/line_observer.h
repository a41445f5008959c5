// What the driver tells the tools beside the window and kelmctl (the line
// monitor, the trend, the CSV log, the trace) about the line. Calls arrive on
// the driver's owner thread, in the order the session produced the results.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "session/frame_record.h"
#include "session/session.h"

namespace session {

// The port lost, or back after a loss.
struct LinkEvent {
  enum class Kind { Lost, Back };
  Kind kind = Kind::Lost;
  std::string portName;               // "COM1" or the port as typed
  std::string device;                 // what was open (Lost) or was opened again (Back)
  std::string reopenAs;               // the name the port is opened by again
  Outcome outcome;                    // Lost: what said so (PortError); Back: Good
  std::chrono::milliseconds away{0};  // Back: since the loss was noticed
  int attempts = 0;                   // Back: opens tried, this one included
  // The same for the monitor and the trace: Direction Link, its note the text.
  FrameRecord record;
};

// For people: "COM1 (/dev/ttyUSB0) lost: Input/output error" or "COM1 back
// after 3.2 s (/dev/serial/by-id/..., 4 tries)".
std::string LinkEventText(const LinkEvent& event);
// The same as words the window translates.
text::Words LinkEventWords(const LinkEvent& event);
// For JSON and CSV: "port_lost" or "port_back".
const char* LinkEventName(LinkEvent::Kind kind);

class LineObserver {
 public:
  virtual ~LineObserver() = default;
  // OPEN COM succeeded (not a reopen after a loss: that is LinkChanged).
  virtual void PortOpened(const OpenResult& /*result*/) {}
  virtual void PortClosed() {}
  // Every poll of the tick, good or failed.
  virtual void Polled(const PollResult& /*result*/) {}
  // The frames of every operation (polls, AO SET, ADDR SET, BPS SET, RTU
  // SCAN), in order, and the link's own records.
  virtual void FramesCrossed(const std::vector<FrameRecord>& /*frames*/) {}
  // The port was lost or came back; its record comes with FramesCrossed too.
  virtual void LinkChanged(const LinkEvent& /*event*/) {}
};

}  // namespace session
