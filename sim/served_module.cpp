/*
 * Runs Serve on a thread of its own and, when asked to, keeps a mutex-guarded record of the
 * exchanges that wakes whoever waits for them.
 */
#include "sim/served_module.h"

#include <utility>

namespace sim {

void ServedModule::Start(ServeStart start) {
  // The old thread uses module_, serve_ and stop_, so it has to be joined before they are
  // replaced.
  Stop();
  {
    std::lock_guard lock(mutex_);
    exchanges_.clear();
  }
  module_ = std::make_unique<KelmModule>(std::move(start.setup));
  serve_ = std::move(start.serve);
  if (start.record || start.dieAfter > 0)
    serve_.onExchange = [this](const Exchange& ex) { Record(ex); };
  dieAfter_ = start.dieAfter;
  stop_ = false;
  thread_ =
      std::thread([this, hangUp = start.hangUpOnDeath, before = std::move(start.onThreadStart)] {
        if (before) before();
        Serve(*module_, pty_, serve_, stop_);
        if (hangUp) pty_.HangUp();
      });
}

void ServedModule::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void ServedModule::Close() {
  Stop();
  pty_.Close();
}

void ServedModule::Record(const Exchange& ex) {
  std::lock_guard lock(mutex_);
  exchanges_.push_back(ex);
  // Runs on the serving thread, so it sets the flag instead of calling Stop, which would join the
  // thread with itself.
  if (dieAfter_ > 0 && exchanges_.size() >= dieAfter_) stop_ = true;
  changed_.notify_all();
}

std::vector<Exchange> ServedModule::Exchanges() const {
  std::lock_guard lock(mutex_);
  return exchanges_;
}

bool ServedModule::WaitForExchanges(size_t n, std::chrono::milliseconds guard) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, guard, [&] { return exchanges_.size() >= n; });
}

}  // namespace sim
