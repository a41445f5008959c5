/*
 * Feeds all but a frame's last two bytes through the register bit by bit. The result is then
 * written into those two bytes or compared with them. Either way the register is restarted first,
 * so its earlier contents do not matter.
 */
#include "modbus/crc.h"

namespace modbus {

void CrcRegister::CrcShiftRight() {
  const bool carry = (CrcHi & 1) != 0;
  CrcHi = static_cast<uint8_t>(CrcHi / 2);
  CrcLo = static_cast<uint8_t>((CrcLo >> 1) + (carry ? 128 : 0));
}

void CrcRegister::CrcAddByte(uint8_t b) {
  uint8_t d = b;
  for (int bit = 0; bit < 8; ++bit) {
    // Must be read before the shift, which drops the low bit of CrcLo.
    const bool feedback = ((d ^ CrcLo) & 1) != 0;
    CrcShiftRight();
    if (feedback) {
      CrcHi ^= 0xA0;
      CrcLo ^= 0x01;
    }
    d >>= 1;
  }
}

void CloseFrame(CrcRegister& crc, std::span<uint8_t> frame) {
  const size_t n = frame.size();
  if (n < 2) return;  // no room for the checksum
  crc.CrcStart();
  for (size_t i = 0; i + 2 < n; ++i) crc.CrcAddByte(frame[i]);
  frame[n - 2] = crc.CrcLo;
  frame[n - 1] = crc.CrcHi;
}

std::vector<uint8_t> ClosedFrame(std::vector<uint8_t> body) {
  // The two new bytes are never fed in, so an empty body becomes FF FF.
  body.resize(body.size() + 2);
  CrcRegister crc;
  CloseFrame(crc, body);
  return body;
}

bool FrameChecksumMatches(CrcRegister& crc, std::span<const uint8_t> reply, size_t length) {
  if (length < 2 || length > reply.size()) return false;
  crc.CrcStart();
  for (size_t i = 0; i + 2 < length; ++i) crc.CrcAddByte(reply[i]);
  if (reply[length - 2] != crc.CrcLo) return false;
  return reply[length - 1] == crc.CrcHi;
}

}  // namespace modbus
