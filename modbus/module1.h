// The images that the master transactions share with the window.
//
// One Module1 object stands for the program's module-level state; each test
// makes its own, so no state leaks between tests. The checksum register is
// not part of it: every frame is closed and checked on a register of its own
// (modbus/crc.h), so that no two users of the checksum meet in one.
#pragma once

#include <array>
#include <cstdint>

namespace modbus {

inline constexpr int kRegisterImageSize = 257;  // entries 0..256
inline constexpr int kBitImageSize = 1025;      // entries 0..1024
// Register reads store only up to this entry; the rest of a reply is dropped.
inline constexpr int kLastStoredRegister = 255;

struct Module1 {
  std::array<int32_t, kRegisterImageSize> InputRegs{};
  std::array<int32_t, kRegisterImageSize> HoldingRegs{};
  std::array<bool, kBitImageSize> InputBits{};
  std::array<bool, kBitImageSize> CoilBits{};
  // Polls in the last transaction that found too few reply bytes.
  int32_t WaitCount = 0;
};

}  // namespace modbus
