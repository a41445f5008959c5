// A KelmModule served on a pseudo terminal by a thread of this process, for
// the programs that talk to the simulator in-process (tests, soaks, the
// benchmarks), with a record of every exchange to line up against what the
// master saw.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "serial/backend.h"
#include "serial/error.h"
#include "serial/pseudo_terminal.h"
#include "sim/kelm_module.h"
#include "sim/serve_loop.h"

namespace sim {

struct ServeStart {
  ModuleSetup setup;
  ServeOptions serve;  // its onExchange is replaced while recording
  // Non-zero: the module dies after this many exchanges, while the master
  // goes on polling.
  size_t dieAfter = 0;
  // On death, close the pseudo terminal's master side too, as the end of a
  // simulator process would.
  bool hangUpOnDeath = false;
  // Off where the copy of every exchange would load the serving thread.
  bool record = true;
  // Run on the serving thread before it serves (e.g. its scheduling).
  std::function<void()> onThreadStart = nullptr;
};

class ServedModule {
 public:
  ServedModule() = default;
  ~ServedModule() { Stop(); }
  ServedModule(const ServedModule&) = delete;
  ServedModule& operator=(const ServedModule&) = delete;

  serial::Error Open() { return pty_.Open(); }
  // Stops serving and closes the line.
  void Close();
  const std::string& Path() const { return pty_.SlavePath(); }
  // The settings the slave's user applied.
  serial::Error ReadSettings(serial::LineSettings& out) const { return pty_.ReadSettings(out); }

  // Serves a new module on the same line; the record starts empty.
  void Start(ServeStart start);
  // Stops serving and waits for the thread. The line stays open.
  void Stop();

  std::vector<Exchange> Exchanges() const;
  // Until `n` exchanges are recorded or `guard` has passed.
  bool WaitForExchanges(size_t n, std::chrono::milliseconds guard) const;
  // The module's tables; only while stopped.
  const ModuleTables& Tables() const { return module_->Tables(); }
  const ServeOptions& Options() const { return serve_; }

 private:
  void Record(const Exchange& ex);

  serial::PseudoTerminal pty_;
  std::unique_ptr<KelmModule> module_;
  ServeOptions serve_;
  size_t dieAfter_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Exchange> exchanges_;
};

}  // namespace sim
