#include "sim/request_scan.h"

#include "modbus/function_codes.h"

namespace sim {
namespace {

constexpr size_t kConfigLength = 5;
constexpr size_t kFixedLength = 8;       // address, function, two 16-bit fields, checksum
constexpr size_t kByteCountOffset = 6;   // of the two multiple-write functions
constexpr size_t kMultipleOverhead = 9;  // length without the data bytes

bool IsConfigCode(uint8_t address, uint8_t function) {
  return address == kConfigAddress &&
         (function == kSetAddress || function == kSetBaud || function == kQueryAddress);
}

// 0 when the length cannot be told from the bytes so far, or not at all.
size_t ExpectedLength(std::span<const uint8_t> buffer) {
  const uint8_t function = buffer[1];
  if (IsConfigCode(buffer[0], function)) return kConfigLength;
  if (function >= 0x01 && function <= 0x06) return kFixedLength;
  if (function == modbus::kWriteMultipleCoils || function == modbus::kWriteMultipleRegisters) {
    if (buffer.size() <= kByteCountOffset) return 0;
    return kMultipleOverhead + buffer[kByteCountOffset];
  }
  return 0;
}

// The address query carries its checksum after two bytes and a trailing zero.
size_t ChecksummedLength(std::span<const uint8_t> frame) {
  if (frame[0] == kConfigAddress && frame[1] == kQueryAddress) return 4;
  return frame.size();
}

}  // namespace

RequestScan ScanRequest(std::span<const uint8_t> buffer, modbus::CrcRegister& crc) {
  if (buffer.size() < 2) return {};
  const size_t length = ExpectedLength(buffer);
  if (length == 0 || buffer.size() < length) return {};
  const auto frame = buffer.first(length);
  if (!modbus::FrameChecksumMatches(crc, frame, ChecksummedLength(frame))) {
    return {ScanResult::Corrupt, length};
  }
  return {ScanResult::Frame, length};
}

bool IsWholeFrame(std::span<const uint8_t> buffer, modbus::CrcRegister& crc) {
  return buffer.size() >= 4 && modbus::FrameChecksumMatches(crc, buffer, buffer.size());
}

bool IsConfigFrame(std::span<const uint8_t> frame) {
  return frame.size() == kConfigLength && IsConfigCode(frame[0], frame[1]);
}

}  // namespace sim
