// The master's five transactions by name, so a table of cases, a fuzz record
// or a soak lane can say which one to run and every caller dispatches alike.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "modbus/function_codes.h"
#include "modbus/master.h"

namespace test_support {

// Ties each transaction to its name, its function code and the Master method that runs it.
// Choosing goes either from an Op straight to Call(), or from a function code through
// OpForFunction() to an Op first. The switches have no default; each function ends in a fallback
// for a value that is no enumerator.
enum class Op { ReadInput, ReadHolding, WriteRegisters, ReadDiscrete, WriteCoils };

// OpForFunction() searches this list, so an Op left out of it is never found by its code.
inline constexpr std::array<Op, 5> kAllOps{Op::ReadInput, Op::ReadHolding, Op::WriteRegisters,
                                           Op::ReadDiscrete, Op::WriteCoils};

constexpr const char* OpName(Op op) {
  switch (op) {
    case Op::ReadInput:
      return "ReadInputRegisters";
    case Op::ReadHolding:
      return "ReadHoldingRegisters";
    case Op::WriteRegisters:
      return "WriteMultipleRegisters";
    case Op::ReadDiscrete:
      return "ReadDiscreteInputs";
    case Op::WriteCoils:
      return "WriteMultipleCoils";
  }
  return "?";
}

// The Modbus function code the transaction puts in its request.
constexpr uint8_t FunctionCode(Op op) {
  switch (op) {
    case Op::ReadInput:
      return modbus::kReadInputRegisters;
    case Op::ReadHolding:
      return modbus::kReadHoldingRegisters;
    case Op::WriteRegisters:
      return modbus::kWriteMultipleRegisters;
    case Op::ReadDiscrete:
      return modbus::kReadDiscreteInputs;
    case Op::WriteCoils:
      return modbus::kWriteMultipleCoils;
  }
  return 0;
}

// Inverts FunctionCode() by trying each Op, so the two cannot disagree; a code none of the five
// uses gives nullopt.
constexpr std::optional<Op> OpForFunction(uint8_t function) {
  for (Op op : kAllOps)
    if (FunctionCode(op) == function) return op;
  return std::nullopt;
}

inline modbus::Result Call(modbus::Master& master, Op op, uint8_t address, int32_t start,
                           int32_t count, int32_t index) {
  switch (op) {
    case Op::ReadInput:
      return master.ReadInputRegisters(address, start, count, index);
    case Op::ReadHolding:
      return master.ReadHoldingRegisters(address, start, count, index);
    case Op::WriteRegisters:
      return master.WriteMultipleRegisters(address, start, count, index);
    case Op::ReadDiscrete:
      return master.ReadDiscreteInputs(address, start, count, index);
    case Op::WriteCoils:
      return master.WriteMultipleCoils(address, start, count, index);
  }
  // Reached only by an Op cast from some other number: the caller gets an InvalidArgument result
  // and the master is not touched.
  modbus::Result none;
  none.status = modbus::Status::InvalidArgument;
  none.osMessage = "no such transaction";
  return none;
}

}  // namespace test_support
