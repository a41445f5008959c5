// The five master transactions as the benchmarks run them, and the data the
// writes send, so that every client puts the same frames on the line.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

namespace bench {

inline constexpr uint8_t kBusAddress = 1;

struct Transaction {
  const char* name;
  uint8_t function;
  int32_t start;
  int32_t count;
};

inline constexpr std::array<Transaction, 5> kTransactions{{
    {"ReadInputRegisters 0/4", 4, 0, 4},
    {"ReadHoldingRegisters 0/5", 3, 0, 5},
    {"WriteMultipleRegisters 0/4", 16, 0, 4},
    {"ReadDiscreteInputs 0/16", 2, 0, 16},
    {"WriteMultipleCoils 0/16", 15, 0, 16},
}};

// What the writes send: registers 0..3 and coils 0..15.
inline constexpr std::array<uint16_t, 4> kRegisterValues{1200, 2300, 3400, 4500};
bool CoilValue(int32_t i);

// The request as it goes on the line, checksum included.
std::vector<uint8_t> RequestFrame(const Transaction& t);
size_t ReplyLength(const Transaction& t);

// The least a round trip can take on a real line: the request on the wire,
// the module's turnaround, the reply on the wire, 11 bits per byte (8N2).
struct PhysicalLimit {
  std::chrono::nanoseconds request;
  std::chrono::nanoseconds turnaround;
  std::chrono::nanoseconds reply;
  std::chrono::nanoseconds Total() const { return request + turnaround + reply; }
};
PhysicalLimit LimitOf(const Transaction& t, uint32_t baud, std::chrono::nanoseconds turnaround);

}  // namespace bench
