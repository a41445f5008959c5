// The master's side of a soak: polls as the window does (holding and input
// registers in turn, 0..4 and 0..3) with a write of new AO values now and
// then, and checks every value a read brings against what the module holds.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modbus/master.h"
#include "modbus/module1.h"
#include "serial/link.h"
#include "tests/support/transactions.h"

namespace soak {

// A lane polls with three of the five: ReadHolding, ReadInput, WriteRegisters.
using test_support::Op;
// Registers 0..4 for the holding read, 0..3 for the input read and the write.
int32_t CountOf(Op op);

// What the module serves: AI-1..AI-4 fixed, five holding registers that only
// the lane's writes change.
struct ModuleValues {
  std::array<uint16_t, 4> inputs{};
  std::array<uint16_t, 5> holding{};
};

struct Poll {
  Op op = Op::ReadHolding;
  modbus::Result result;
  std::chrono::nanoseconds lasted{};
  // A read that stored a value the module did not hold, or a failed one
  // that changed the image.
  bool wrongValue = false;
  std::vector<uint8_t> took;  // every byte read from the line during the poll
};

class PollLane {
 public:
  PollLane(std::string path, ModuleValues module);

  // COM1 at 19200, as OPEN COM with the start-up lists; timing factor 1.
  serial::Error Open();
  // CLOSE COM, then OPEN COM on the device now at `path`.
  serial::Error Reopen(std::string path);

  // The next transaction of the plan: reads alternate, and every
  // `writeEvery`-th poll writes new values (0: never).
  Poll Next(int writeEvery);
  Poll Run(Op op);
  // Moves the plan on by `count` polls without sending them, to where a lane
  // stands after them on a quiet line (the module holding the last values
  // written), so that a stretch of a lane can start there on a line of its own.
  void PassOver(int count, int writeEvery);
  const ModuleValues& ModuleHolds() const { return module_; }

 private:
  void CheckRead(Poll& p, const modbus::Module1& before) const;
  // The plan's next step: the transaction, with new AO values for a write.
  Op Step(int writeEvery);
  // Sends `op` with the values the image holds and checks what it brought.
  Poll Send(Op op);
  void SetNextAoValues();

  std::string path_;
  ModuleValues module_;
  std::shared_ptr<std::vector<uint8_t>> read_ = std::make_shared<std::vector<uint8_t>>();
  modbus::Module1 m_;
  serial::Link link_;
  modbus::Master master_{m_, link_};
  int16_t readAiNext_ = 0;
  uint32_t polls_ = 0;
};

}  // namespace soak
