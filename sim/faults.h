// Faults injected into the module's replies, so that a master's handling of a
// bad line can be tested. Every draw comes from one seeded generator: the same
// seed and the same requests give the same faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

#include "modbus/crc.h"

namespace sim {

enum class Fault {
  Ok,
  Drop,          // no reply at all
  Late,          // the reply comes after an extra delay
  BadCrc,        // the reply's checksum is wrong
  WrongAddress,  // the reply carries another address (with a checksum that matches)
  Stray,         // extra bytes follow the reply
  Exception,     // a Modbus exception (04, device failure) instead of the reply
};
inline constexpr size_t kFaultKinds = 7;

// The share (0..1) of replies that get each fault.
struct FaultShares {
  double drop = 0;
  double late = 0;
  double badCrc = 0;
  double wrongAddress = 0;
  double stray = 0;
  double exception = 0;
  double Total() const { return drop + late + badCrc + wrongAddress + stray + exception; }
};

// Names as in --fault-sequence: ok, drop, late, badcrc, wrongaddr, stray, exception.
std::optional<Fault> FaultFromName(std::string_view name);
const char* FaultName(Fault fault);

class FaultPlan {
 public:
  FaultPlan() = default;  // never a fault
  // The sequence, cycled, decides first; where it says ok (or is empty), the
  // shares draw.
  FaultPlan(uint32_t seed, FaultShares shares, std::vector<Fault> sequence);

  Fault Next();
  // Applies `fault` to a closed reply. Exceptions replace Modbus replies only;
  // the configuration replies have no exception form and pass unchanged.
  void Apply(Fault fault, std::vector<uint8_t>& reply, bool modbusReply, modbus::CrcRegister& crc);

 private:
  Fault Draw();
  double Uniform();

  std::mt19937 random_{1};
  FaultShares shares_;
  std::vector<Fault> sequence_;
  size_t position_ = 0;
};

}  // namespace sim
