// kelm-sim's serve loop on a thread of its own, on a fresh pseudo terminal,
// with wire pacing on: the module the round trips are measured against.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "serial/pseudo_terminal.h"
#include "sim/kelm_module.h"
#include "sim/serve_loop.h"

namespace bench {

class SimPeer {
 public:
  SimPeer() = default;
  ~SimPeer();
  SimPeer(const SimPeer&) = delete;
  SimPeer& operator=(const SimPeer&) = delete;

  // Starts a module at address kBusAddress listening at `baud`; the reason when it cannot.
  std::string Start(uint32_t baud);
  void Stop();

  const std::string& Device() const { return pty_.SlavePath(); }
  const sim::ServeOptions& Options() const { return options_; }

 private:
  serial::PseudoTerminal pty_;
  std::unique_ptr<sim::KelmModule> module_;
  sim::ServeOptions options_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace bench
