// What the window tells the tools beside it (the line monitor, the trend,
// the CSV log) about the line. Calls arrive on the GUI thread, in the order
// the session produced the results.
#pragma once

#include <vector>

#include "session/frame_record.h"
#include "session/session.h"

namespace window {

class LineObserver {
 public:
  virtual ~LineObserver() = default;
  virtual void PortOpened(const session::OpenResult& /*result*/) {}
  virtual void PortClosed() {}
  // Every poll of the tick, good or failed.
  virtual void Polled(const session::PollResult& /*result*/) {}
  // The frames of every operation (polls, AO SET, ADDR SET, BPS SET, RTU SCAN), in order.
  virtual void FramesCrossed(const std::vector<session::FrameRecord>& /*frames*/) {}
};

}  // namespace window
