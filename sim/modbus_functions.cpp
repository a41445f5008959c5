/*
 * Decodes a Modbus request, reads or writes the module's tables and builds the reply with its
 * checksum. AnswerRequest checks the function and the frame's length first, so the table functions
 * can index the frame without bounds checks of their own. Each of them then checks the quantity
 * and after it the address range. A write touches its table only once both have passed, so a
 * refused request changes nothing. An empty result means silence, which is distinct from an
 * exception reply.
 */
#include "sim/modbus_functions.h"

#include "modbus/function_codes.h"

#include <utility>

namespace sim {
namespace {

// Quantity limits of the Modbus application protocol.
constexpr unsigned kMaxReadRegisters = 125;
constexpr unsigned kMaxWriteRegisters = 123;
// 2000 bits pack into 250 bytes, which still fits the reply's one-byte count.
constexpr unsigned kMaxReadBits = 2000;
constexpr unsigned kMaxWriteCoils = 1968;
// Address, function, two 16-bit fields and the checksum: 1 + 1 + 2 + 2 + 2.
constexpr size_t kFixedLength = 8;
constexpr size_t kDataOffset = 7;  // first data byte of the multiple writes

// The high byte comes first: 0x01 0x2C gives 300. The caller must make sure that at + 1 lies
// inside the frame.
unsigned Field(std::span<const uint8_t> frame, size_t at) {
  return static_cast<unsigned>(frame[at] << 8 | frame[at + 1]);
}

void PutField(std::vector<uint8_t>& out, unsigned value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value & 0xFF));
}

// A view of a frame it does not own, so the bytes must outlive it. ByteCount and Data have meaning
// only for the multiple writes, and Data only after DataComplete has passed.
class Request {
 public:
  explicit Request(std::span<const uint8_t> frame) : frame_(frame) {}

  unsigned Start() const { return Field(frame_, 2); }
  unsigned Quantity() const { return Field(frame_, 4); }
  unsigned ByteCount() const { return frame_[6]; }
  uint8_t Data(size_t i) const { return frame_[kDataOffset + i]; }
  // A multiple write is exactly its header, its byte count of data and the checksum.
  bool DataComplete() const {
    // The first test guards ByteCount, which reads byte 6. A write of two registers must be 7 + 4
    // + 2 = 13 bytes long.
    return frame_.size() > kDataOffset && frame_.size() == kDataOffset + ByteCount() + 2;
  }

  std::vector<uint8_t> Exception(uint8_t code) const {
    return ExceptionReply(frame_[0], frame_[1], code);
  }
  std::vector<uint8_t> Header() const { return {frame_[0], frame_[1]}; }
  // The echo of address, function, start and quantity that answers a write.
  std::vector<uint8_t> WriteEcho() const {
    return modbus::ClosedFrame({frame_.begin(), frame_.begin() + 6});
  }
  std::vector<uint8_t> Close(std::vector<uint8_t> reply) const {
    return modbus::ClosedFrame(std::move(reply));
  }

 private:
  std::span<const uint8_t> frame_;
};

unsigned BytesForBits(unsigned bits) {
  // Rounds up: 8 bits take one byte, 9 take two.
  return (bits + 7) / 8;
}

std::vector<uint8_t> ReadRegisters(const Request& r, const ModuleTables::Registers& table) {
  const unsigned start = r.Start(), quantity = r.Quantity();
  if (quantity < 1 || quantity > kMaxReadRegisters) return r.Exception(kIllegalValue);
  // The sum is formed in unsigned, wider than the 16-bit fields, so a high start cannot wrap round
  // to a low one. With 256 registers, start 250 allows a quantity of 6 but not 7.
  if (start + quantity > table.size()) return r.Exception(kIllegalAddress);
  auto reply = r.Header();
  reply.push_back(static_cast<uint8_t>(2 * quantity));
  for (unsigned i = 0; i < quantity; ++i) PutField(reply, table[start + i]);
  return r.Close(std::move(reply));
}

std::vector<uint8_t> WriteRegisters(const Request& r, ModuleTables::Registers& table) {
  const unsigned start = r.Start(), quantity = r.Quantity();
  // The byte count has to agree with the quantity, because the loop below reads two data bytes per
  // register and DataComplete vouches only for the byte count.
  if (quantity < 1 || quantity > kMaxWriteRegisters || r.ByteCount() != 2 * quantity) {
    return r.Exception(kIllegalValue);
  }
  if (start + quantity > table.size()) return r.Exception(kIllegalAddress);
  for (unsigned i = 0; i < quantity; ++i) {
    table[start + i] = static_cast<uint16_t>(r.Data(2 * i) << 8 | r.Data(2 * i + 1));
  }
  return r.WriteEcho();
}

std::vector<uint8_t> ReadBits(const Request& r, const ModuleTables::Bits& bits) {
  const unsigned start = r.Start(), quantity = r.Quantity();
  if (quantity < 1 || quantity > kMaxReadBits) return r.Exception(kIllegalValue);
  if (start + quantity > bits.size()) return r.Exception(kIllegalAddress);
  auto reply = r.Header();
  reply.push_back(static_cast<uint8_t>(BytesForBits(quantity)));
  // Starting from zeros, only the set bits need writing, and the unused high bits of the last byte
  // stay 0.
  reply.resize(reply.size() + BytesForBits(quantity), 0);
  for (unsigned i = 0; i < quantity; ++i) {
    // The data follow address, function and byte count, lowest bit first: i = 10 lands in bit 2 of
    // reply[4].
    if (bits[start + i]) reply[3 + i / 8] |= static_cast<uint8_t>(1u << (i % 8));
  }
  return r.Close(std::move(reply));
}

std::vector<uint8_t> WriteCoils(const Request& r, ModuleTables::Bits& coils) {
  const unsigned start = r.Start(), quantity = r.Quantity();
  if (quantity < 1 || quantity > kMaxWriteCoils || r.ByteCount() != BytesForBits(quantity)) {
    return r.Exception(kIllegalValue);
  }
  if (start + quantity > coils.size()) return r.Exception(kIllegalAddress);
  // Unpacks in the same order as ReadBits packs; padding bits beyond the quantity are ignored.
  for (unsigned i = 0; i < quantity; ++i) coils[start + i] = (r.Data(i / 8) >> (i % 8)) & 1;
  return r.WriteEcho();
}

}  // namespace

std::vector<uint8_t> ExceptionReply(uint8_t address, uint8_t function, uint8_t code) {
  // Setting the top bit marks the function as failed: 0x03 becomes 0x83.
  return modbus::ClosedFrame(
      {address, static_cast<uint8_t>(function | modbus::kExceptionBit), code});
}

std::vector<uint8_t> AnswerRequest(std::span<const uint8_t> frame, ModuleTables& tables) {
  // Address, function and checksum make four bytes; the code below reads the first two before any
  // other length check.
  if (frame.size() < 4) return {};
  const Request r(frame);
  const uint8_t function = frame[1];
  const bool multiple =
      function == modbus::kWriteMultipleCoils || function == modbus::kWriteMultipleRegisters;
  const bool known = function == modbus::kReadDiscreteInputs ||
                     function == modbus::kReadHoldingRegisters ||
                     function == modbus::kReadInputRegisters || multiple;
  // Comes before the length check, since no length is known here for such a function.
  if (!known) return r.Exception(kIllegalFunction);
  // Must stay ahead of the switch: reads need the start and quantity fields, and writes also need
  // all their data bytes present.
  if (multiple ? !r.DataComplete() : frame.size() != kFixedLength) return {};
  switch (function) {
    case modbus::kReadDiscreteInputs:
      return ReadBits(r, tables.coils);
    case modbus::kReadHoldingRegisters:
      return ReadRegisters(r, tables.holding);
    case modbus::kReadInputRegisters:
      return ReadRegisters(r, tables.input);
    case modbus::kWriteMultipleCoils:
      return WriteCoils(r, tables.coils);
    // Only the multiple register write is left here, as the check of known has turned away the
    // rest.
    default:
      return WriteRegisters(r, tables.holding);
  }
}

}  // namespace sim
