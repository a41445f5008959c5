// Where a request frame ends in the bytes heard so far. RTU frames are
// delimited by silence, but on a pseudo terminal the gap between frames is not
// reliable, so a frame whose length follows from its function code is taken
// as soon as its last byte is in; other frames wait for the silence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "modbus/crc.h"

namespace sim {

// The module's own view of the configuration frames, kept apart from the
// master's so that a wrong code on either side shows up in their tests.
inline constexpr uint8_t kConfigAddress = 0xFF;
inline constexpr uint8_t kBroadcastAddress = 0x00;
inline constexpr uint8_t kSetAddress = 0x1F;
inline constexpr uint8_t kSetBaud = 0x21;
inline constexpr uint8_t kQueryAddress = 0x22;

enum class ScanResult {
  NeedMore,  // no complete frame yet: wait for more bytes or for the silence
  Frame,     // a frame of `length` bytes with a good checksum starts the buffer
  Corrupt,   // the frame at the start has a bad checksum
};

struct RequestScan {
  ScanResult result = ScanResult::NeedMore;
  size_t length = 0;
};

// Looks at the frame that starts `buffer`.
RequestScan ScanRequest(std::span<const uint8_t> buffer, modbus::CrcRegister& crc);

// After a silence: whether the whole buffer is one frame with a good checksum
// (the only way to delimit a function whose length is unknown).
bool IsWholeFrame(std::span<const uint8_t> buffer, modbus::CrcRegister& crc);

// Whether the frame is one of the configuration frames to address 255.
bool IsConfigFrame(std::span<const uint8_t> frame);

}  // namespace sim
