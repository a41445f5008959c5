#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "cli/interrupt.h"

namespace cli {
namespace {

// Sent by the destructor to end a watcher that saw no interrupt.
constexpr int kStopSignal = SIGUSR2;

// SIGHUP ignored when kelmctl started (nohup): a blocked signal is never
// discarded, so watching it would end the run that nohup was to keep going.
bool hangupIgnored = false;

sigset_t WatchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  if (!hangupIgnored) sigaddset(&set, SIGHUP);  // the terminal went away: end as for SIGTERM
  sigaddset(&set, kStopSignal);
  return set;
}

}  // namespace

// A thread of its own that waits in sigwait() for the blocked signals.
struct Interrupt::Watcher {
  explicit Watcher(std::function<void()> c) : cancel(std::move(c)), thread([this] { Watch(); }) {}

  void Watch() {
    const sigset_t set = WatchedSignals();
    int signal = 0;
    for (;;) {
      if (sigwait(&set, &signal) != 0) continue;
      if (signal != kStopSignal) break;
      // The stop signal ends the watcher only when the destructor sent it; one
      // from outside would otherwise leave SIGINT and SIGTERM blocked for good.
      std::lock_guard lock(mutex);
      if (stopping) return;
    }
    requested.store(true, std::memory_order_release);
    cancel();
  }

  std::function<void()> cancel;
  std::atomic<bool> requested{false};
  std::mutex mutex;
  bool stopping = false;
  std::thread thread;  // last: it starts once the members above exist
};

void Interrupt::BlockSignals() {
  struct sigaction hangup {};
  hangupIgnored = sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler == SIG_IGN;
  const sigset_t set = WatchedSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void Interrupt::UnblockSignals() {
  const sigset_t set = WatchedSignals();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

Interrupt::Interrupt(std::function<void()> cancel)
    : watcher_(std::make_unique<Watcher>(std::move(cancel))) {}

Interrupt::~Interrupt() {
  {
    std::lock_guard lock(watcher_->mutex);
    watcher_->stopping = true;
  }
  if (!Requested()) pthread_kill(watcher_->thread.native_handle(), kStopSignal);
  watcher_->thread.join();
}

bool Interrupt::Requested() const {
  return watcher_->requested.load(std::memory_order_acquire);
}

}  // namespace cli
