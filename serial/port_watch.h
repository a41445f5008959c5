// Word from the system that a serial device was added, so that a lost port
// is tried again at once rather than at the next round of a timer.
//
// The OS part watches the system's device events (libudev's monitor on
// Linux) on a thread of its own. Where a system gives no such events the
// watcher says so and the caller keeps its timer alone.
#pragma once

#include <functional>
#include <memory>

namespace serial {

class PortWatcher {
 public:
  virtual ~PortWatcher() = default;
  // Starts watching: `added` is called, from the watcher's thread, each time
  // a serial device (a tty) appears. False, with nothing started, where the
  // system cannot tell. A second Start without Stop is refused as well.
  virtual bool Start(std::function<void()> added) = 0;
  // Stops watching. Once it returns, no call of `added` runs or follows.
  // Harmless when not watching.
  virtual void Stop() = 0;
};

// The watcher of this system (libudev's monitor on Linux).
std::unique_ptr<PortWatcher> MakePortWatcher();

}  // namespace serial
