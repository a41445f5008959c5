#include "bench/sim_peer.h"

#include <sys/prctl.h>

#include <utility>

#include "bench/transactions.h"

namespace bench {

SimPeer::~SimPeer() {
  Stop();
}

std::string SimPeer::Start(uint32_t baud) {
  Stop();
  if (const serial::Error e = served_.Open()) return e.Text();
  sim::ServeStart start;
  start.setup.address = kBusAddress;
  start.setup.baud = baud;
  for (size_t i = 0; i < 5; ++i)
    start.setup.tables.holding[i] = static_cast<uint16_t>(100 * (i + 1));
  for (size_t i = 0; i < 4; ++i) start.setup.tables.input[i] = static_cast<uint16_t>(1000 + i);
  start.serve.wireTime = true;
  start.record = false;  // nothing reads it, and the copies would load the serving thread
  // The simulated line should keep time to the microsecond; the default
  // 50 us timer slack would make every reply byte late by that much.
  start.onThreadStart = [] { prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); };
  served_.Start(std::move(start));
  return {};
}

void SimPeer::Stop() {
  served_.Close();
}

}  // namespace bench
