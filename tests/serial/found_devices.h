// The devices of a list of found ports, in its order: what the discovery
// tests compare on each system.
#pragma once

#include <string>
#include <vector>

#include "serial/discovery.h"

namespace serial {

inline std::vector<std::string> Devices(const std::vector<FoundPort>& ports) {
  std::vector<std::string> out;
  for (const FoundPort& p : ports) out.push_back(p.device);
  return out;
}

}  // namespace serial
