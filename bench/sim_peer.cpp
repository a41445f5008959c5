#include "bench/sim_peer.h"

#include <sys/prctl.h>

#include "bench/transactions.h"

namespace bench {

SimPeer::~SimPeer() {
  Stop();
}

std::string SimPeer::Start(uint32_t baud) {
  Stop();
  if (const serial::Error e = pty_.Open()) return e.Text();
  sim::ModuleSetup setup;
  setup.address = kBusAddress;
  setup.baud = baud;
  for (size_t i = 0; i < 5; ++i) setup.tables.holding[i] = static_cast<uint16_t>(100 * (i + 1));
  for (size_t i = 0; i < 4; ++i) setup.tables.input[i] = static_cast<uint16_t>(1000 + i);
  module_ = std::make_unique<sim::KelmModule>(setup);
  options_ = sim::ServeOptions{};
  options_.wireTime = true;
  stop_ = false;
  thread_ = std::thread([this] {
    // The simulated line should keep time to the microsecond; the default
    // 50 us timer slack would make every reply byte late by that much.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    sim::Serve(*module_, pty_, options_, stop_);
  });
  return {};
}

void SimPeer::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  pty_.Close();
  module_.reset();
}

}  // namespace bench
