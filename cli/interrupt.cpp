#include "cli/interrupt.h"

#include <pthread.h>
#include <signal.h>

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
    : cancel_(std::move(cancel)), thread_([this] { Watch(); }) {}

Interrupt::~Interrupt() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  if (!Requested()) pthread_kill(thread_.native_handle(), kStopSignal);
  thread_.join();
}

void Interrupt::Watch() {
  const sigset_t set = WatchedSignals();
  int signal = 0;
  for (;;) {
    if (sigwait(&set, &signal) != 0) continue;
    if (signal != kStopSignal) break;
    // The stop signal ends the watcher only when the destructor sent it; one
    // from outside would otherwise leave SIGINT and SIGTERM blocked for good.
    std::lock_guard lock(mutex_);
    if (stopping_) return;
  }
  requested_.store(true, std::memory_order_release);
  cancel_();
}

}  // namespace cli
