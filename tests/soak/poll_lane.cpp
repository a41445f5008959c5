/*
 * Plans transactions, sends each through a Modbus master whose port is recorded, and compares the
 * image the master fills with a copy of what the module should hold. Next plans and sends, while
 * PassOver only plans. A write changes image and copy together before it is sent, so the copy has
 * to start equal to the module's registers.
 */
#include "poll_lane.h"

#include <algorithm>
#include <utility>

#include "recording_backend.h"
#include "serial/posix_backend.h"

namespace soak {

using Clock = std::chrono::steady_clock;

int32_t CountOf(Op op) {
  return op == Op::ReadHolding ? 5 : 4;
}

PollLane::PollLane(std::string path, ModuleValues module)
    : path_(std::move(path)),
      module_(module),
      link_(std::make_unique<RecordingBackend>(std::make_unique<serial::PosixBackend>(), read_),
            [this](int) { return path_; }) {
  link_.FillDelayFactor();
}

serial::Error PollLane::Open() {
  return link_.OpenModbus(serial::ModuleLine(19200), 0);
}

serial::Error PollLane::Reopen(std::string path) {
  link_.CloseModbus();
  path_ = std::move(path);
  return Open();
}

Op PollLane::Step(int writeEvery) {
  ++polls_;
  if (writeEvery > 0 && polls_ % static_cast<uint32_t>(writeEvery) == 0) {
    SetNextAoValues();
    return Op::WriteRegisters;
  }
  // The flag flips between 0 and -1 (~0 is -1), and a write leaves it alone, so the alternation
  // resumes after it. With writeEvery 16, poll 15 reads holding registers, poll 16 writes and poll
  // 17 reads inputs.
  const Op op = readAiNext_ == -1 ? Op::ReadInput : Op::ReadHolding;
  readAiNext_ = static_cast<int16_t>(~readAiNext_);
  return op;
}

Poll PollLane::Next(int writeEvery) {
  return Send(Step(writeEvery));
}

void PollLane::PassOver(int count, int writeEvery) {
  for (int i = 0; i < count; ++i) Step(writeEvery);
}

// AO values that differ from poll to poll, so a stale reply would show.
void PollLane::SetNextAoValues() {
  for (size_t k = 0; k < 4; ++k) {
    const auto v = static_cast<uint16_t>(polls_ * 7919u + k * 104729u);
    m_.HoldingRegs[k] = v;
    // The module takes a write as soon as it hears it, whatever its reply
    // then suffers, and it hears every request: the lane's line is quiet.
    module_.holding[k] = v;
  }
}

Poll PollLane::Run(Op op) {
  if (op == Op::WriteRegisters) SetNextAoValues();
  return Send(op);
}

Poll PollLane::Send(Op op) {
  const modbus::Module1 before = m_;
  Poll p;
  p.op = op;
  read_->clear();
  const auto start = Clock::now();
  p.result = test_support::Call(master_, op, 1, 0, CountOf(op), 0);
  p.lasted = Clock::now() - start;
  p.took = *read_;
  CheckRead(p, before);
  return p;
}

// The snapshot was taken after a write's new values went into the image, so a write, good or
// failed, must leave the image equal to it.
void PollLane::CheckRead(Poll& p, const modbus::Module1& before) const {
  if (!p.result.ok() || p.op == Op::WriteRegisters) {
    p.wrongValue = m_.InputRegs != before.InputRegs || m_.HoldingRegs != before.HoldingRegs;
  } else if (p.op == Op::ReadHolding) {
    p.wrongValue =
        !std::equal(module_.holding.begin(), module_.holding.end(), m_.HoldingRegs.begin());
  } else {
    p.wrongValue = !std::equal(module_.inputs.begin(), module_.inputs.end(), m_.InputRegs.begin());
  }
}

}  // namespace soak
