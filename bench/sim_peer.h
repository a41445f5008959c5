// kelm-sim's serve loop on a thread of its own, on a fresh pseudo terminal,
// with wire pacing on: the module the round trips are measured against.
#pragma once

#include <cstdint>
#include <string>

#include "sim/served_module.h"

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

  const std::string& Device() const { return served_.Path(); }
  const sim::ServeOptions& Options() const { return served_.Options(); }

 private:
  sim::ServedModule served_;
};

}  // namespace bench
