// CRC-16/MODBUS, computed bit by bit on a two-byte register (no table).
//
// A user starts the register, feeds a frame's bytes one at a time and then
// reads CrcLo/CrcHi directly, both to close an outgoing frame and to compare
// against the tail of an incoming one. Each user holds a register of its own
// for that: a transaction, a configuration frame, the simulator's parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace modbus {

struct CrcRegister {
  uint8_t CrcHi = 0;
  uint8_t CrcLo = 0;

  // The start value 0xFFFF; every user sets it before its first byte.
  void CrcStart() {
    CrcHi = 0xFF;
    CrcLo = 0xFF;
  }
  // Shifts the 16-bit register right by one bit: bit 0 of CrcHi becomes bit 7 of CrcLo.
  void CrcShiftRight();
  // Folds one byte in, least significant bit first, with the reflected polynomial 0xA001.
  void CrcAddByte(uint8_t b);
};

// Closes a frame of N >= 2 bytes in place: checksum over bytes 0..N-3, then
// CrcLo into byte N-2 and CrcHi into byte N-1 (low byte travels first).
// A shorter frame is left as it is.
void CloseFrame(CrcRegister& crc, std::span<uint8_t> frame);

// The frame `body` followed by its checksum, CrcLo then CrcHi, for code that
// builds a whole frame at once rather than filling a buffer of known size.
std::vector<uint8_t> ClosedFrame(std::vector<uint8_t> body);

// Checks the checksum of a received frame of expected length `length` (>= 2,
// at most reply.size()): feeds bytes 0..length-3 and compares byte length-2
// with CrcLo and, only if that matches, byte length-1 with CrcHi.
bool FrameChecksumMatches(CrcRegister& crc, std::span<const uint8_t> reply, size_t length);

}  // namespace modbus
