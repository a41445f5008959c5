// kelm-sim's module served on a pseudo terminal by a thread of this process,
// with a record of every exchange, so a soak can line up what the module did
// with what the master saw.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "serial/error.h"
#include "serial/pseudo_terminal.h"
#include "sim/kelm_module.h"
#include "sim/serve_loop.h"

namespace soak {

struct SimStart {
  sim::ModuleSetup setup;
  sim::ServeOptions serve;
  // Non-zero: the simulator dies after this many exchanges, while the master
  // goes on polling.
  size_t dieAfter = 0;
  // On death, close the pseudo terminal's master side too, as the end of a
  // simulator process would.
  bool hangUpOnDeath = false;
};

class SimOnPty {
 public:
  SimOnPty() = default;
  ~SimOnPty() { Stop(); }
  SimOnPty(const SimOnPty&) = delete;
  SimOnPty& operator=(const SimOnPty&) = delete;

  serial::Error Open() { return pty_.Open(); }
  const std::string& Path() const { return pty_.SlavePath(); }

  // Serves a new module on the same line; the record starts empty.
  void Start(SimStart start);
  // Stops serving and waits for the thread. The line stays open.
  void Stop();

  std::vector<sim::Exchange> Exchanges() const;
  // Until `n` exchanges are recorded or `guard` has passed.
  bool WaitForExchanges(size_t n, std::chrono::milliseconds guard) const;
  // The module's tables; only while stopped.
  const sim::ModuleTables& Tables() const { return module_->Tables(); }

 private:
  void Record(const sim::Exchange& ex);

  serial::PseudoTerminal pty_;
  std::unique_ptr<sim::KelmModule> module_;
  sim::ServeOptions serve_;
  size_t dieAfter_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<sim::Exchange> exchanges_;
};

}  // namespace soak
