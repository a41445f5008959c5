// Windows calls the console's handler on a thread of its own for Ctrl-C,
// Ctrl-Break and the console window closing (and the user logging off, the
// machine shutting down). Ctrl-C and Ctrl-Break are handled: the run's cancel
// is called once and the process goes on to close its port and print what it
// has. For the others Windows ends the process as soon as the handler
// returns, so the handler waits until the run is over and its output flushed
// (the Interrupt destroyed), for at most 4 of the 5 seconds Windows allows.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "cli/interrupt.h"

namespace cli {
namespace {

struct Run {
  std::function<void()> cancel;
  std::atomic<bool> requested{false};
};

std::mutex mutex;
std::condition_variable ended;
Run* current = nullptr;  // the run the console's events end, while it lasts

BOOL WINAPI OnConsoleEvent(DWORD event) {
  std::unique_lock lock(mutex);
  if (current == nullptr) return FALSE;  // no run to end: Windows' own handling
  if (!current->requested.exchange(true, std::memory_order_acq_rel)) current->cancel();
  const bool processEnds =
      event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
  if (processEnds) ended.wait_for(lock, std::chrono::seconds(4), [] { return current == nullptr; });
  return TRUE;
}

}  // namespace

struct Interrupt::Watcher : Run {};

void Interrupt::BlockSignals() {}

void Interrupt::UnblockSignals() {}

Interrupt::Interrupt(std::function<void()> cancel) : watcher_(std::make_unique<Watcher>()) {
  watcher_->cancel = std::move(cancel);
  std::lock_guard lock(mutex);
  current = watcher_.get();
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

Interrupt::~Interrupt() {
  std::fflush(nullptr);  // before a closing console's handler lets Windows end the process
  {
    std::lock_guard lock(mutex);
    current = nullptr;
  }
  ended.notify_all();
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
}

bool Interrupt::Requested() const {
  return watcher_->requested.load(std::memory_order_acquire);
}

}  // namespace cli
