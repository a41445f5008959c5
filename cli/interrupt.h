// The system's requests that kelmctl end (Ctrl-C and the like) end its
// waits at once, by calling the run's cancel once; the run's cancel is one
// that stays (the driver's CancelForGood), so an operation that starts
// after the request ends as well. One file per system:
//
// - interrupt_posix.cpp: SIGINT, SIGTERM and SIGHUP, blocked in every thread
//   and taken by one watching thread with sigwait(), so that no handler runs
//   at an arbitrary point.
// - interrupt_win32.cpp: the console's Ctrl-C, Ctrl-Break and close events,
//   which Windows hands to a thread of its own.
#pragma once

#include <functional>
#include <memory>

namespace cli {

class Interrupt {
 public:
  // Blocks the watched signals in the calling thread and in every thread it
  // starts later: call first thing in main(). (Windows has no signals to
  // block: its console events reach no thread of the program's own.)
  static void BlockSignals();
  // Their default again, for a run that has no wait to end (ports).
  static void UnblockSignals();

  explicit Interrupt(std::function<void()> cancel);
  ~Interrupt();
  Interrupt(const Interrupt&) = delete;
  Interrupt& operator=(const Interrupt&) = delete;

  bool Requested() const;

 private:
  struct Watcher;  // the system's own way of hearing the request
  std::unique_ptr<Watcher> watcher_;
};

}  // namespace cli
