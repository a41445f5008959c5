// Stands in for libmodbus_client.cpp when pkg-config did not find libmodbus.
#include "bench/client.h"

namespace bench {

std::unique_ptr<Client> MakeLibmodbusClient() {
  return nullptr;
}

}  // namespace bench
