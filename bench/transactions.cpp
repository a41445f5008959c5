/*
 * Builds request frames byte by byte and works out the least time a transaction needs on the line.
 * RequestFrame() writes address, function, start and count, adds data for functions 15 and 16, and
 * closes the frame. LimitOf() multiplies its length and the expected reply length by the time of
 * one byte.
 */
#include "bench/transactions.h"

#include <utility>

#include "modbus/crc.h"
#include "modbus/master.h"
#include "sim/serve_loop.h"

namespace bench {
namespace {

void PutField(std::vector<uint8_t>& frame, int32_t v) {
  // High byte first: 1200 goes out as 0x04, 0xB0.
  frame.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  frame.push_back(static_cast<uint8_t>(v & 0xFF));
}

void PutRegisters(std::vector<uint8_t>& frame, int32_t count) {
  // Two bytes per register; `count` must not exceed the four values in the table.
  frame.push_back(static_cast<uint8_t>(2 * count));
  for (int32_t i = 0; i < count; ++i) PutField(frame, kRegisterValues[static_cast<size_t>(i)]);
}

void PutCoils(std::vector<uint8_t>& frame, int32_t count) {
  // Data starts after the byte count, which is pushed next. Sixteen coils take 2 bytes, the lowest
  // coil in the lowest bit: with every third coil set they are 0x49 and 0x92.
  const size_t first = frame.size() + 1;
  frame.push_back(static_cast<uint8_t>((count + 7) / 8));
  frame.resize(first + static_cast<size_t>((count + 7) / 8), 0);
  for (int32_t i = 0; i < count; ++i)
    if (CoilValue(i))
      frame[first + static_cast<size_t>(i / 8)] |= static_cast<uint8_t>(1 << (i % 8));
}

}  // namespace

bool CoilValue(int32_t i) {
  return i % 3 == 0;
}

std::vector<uint8_t> RequestFrame(const Transaction& t) {
  std::vector<uint8_t> frame{kBusAddress, t.function};
  PutField(frame, t.start);
  PutField(frame, t.count);
  if (t.function == 16) PutRegisters(frame, t.count);
  if (t.function == 15) PutCoils(frame, t.count);
  return modbus::ClosedFrame(std::move(frame));
}

size_t ReplyLength(const Transaction& t) {
  return modbus::ExpectedReplyLength(t.function, t.count);
}

PhysicalLimit LimitOf(const Transaction& t, uint32_t baud, std::chrono::nanoseconds turnaround) {
  const std::chrono::nanoseconds perByte = sim::ByteTime(baud);
  const auto request = static_cast<long>(RequestFrame(t).size());
  const auto reply = static_cast<long>(ReplyLength(t));
  return {perByte * request, turnaround, perByte * reply};
}

}  // namespace bench
