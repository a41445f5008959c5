/*
 * Runs the module's serve loop on a thread and records its exchanges under a mutex, which lets the
 * test thread wait for a number of them.
 */
#include "sim_on_pty.h"

#include <utility>

namespace soak {

void SimOnPty::Start(SimStart start) {
  // The old thread uses module_, serve_ and pty_, so it must be joined before any of them is
  // replaced.
  Stop();
  {
    std::lock_guard lock(mutex_);
    exchanges_.clear();
  }
  module_ = std::make_unique<sim::KelmModule>(std::move(start.setup));
  serve_ = std::move(start.serve);
  serve_.onExchange = [this](const sim::Exchange& ex) { Record(ex); };
  dieAfter_ = start.dieAfter;
  stop_ = false;
  const bool hangUp = start.hangUpOnDeath;
  thread_ = std::thread([this, hangUp] {
    sim::Serve(*module_, pty_, serve_, stop_);
    if (hangUp) pty_.HangUp();
  });
}

void SimOnPty::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void SimOnPty::Record(const sim::Exchange& ex) {
  std::lock_guard lock(mutex_);
  exchanges_.push_back(ex);
  // This runs on the serving thread, so it only raises the flag; calling Stop here would make the
  // thread join itself.
  if (dieAfter_ > 0 && exchanges_.size() >= dieAfter_) stop_ = true;
  changed_.notify_all();
}

std::vector<sim::Exchange> SimOnPty::Exchanges() const {
  std::lock_guard lock(mutex_);
  return exchanges_;
}

bool SimOnPty::WaitForExchanges(size_t n, std::chrono::milliseconds guard) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, guard, [&] { return exchanges_.size() >= n; });
}

}  // namespace soak
