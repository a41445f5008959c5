#include "poll_lane.h"

#include <algorithm>
#include <utility>

#include "recording_backend.h"
#include "serial/posix_backend.h"

namespace soak {

using Clock = std::chrono::steady_clock;

uint8_t FunctionOf(PollOp op) {
  switch (op) {
    case PollOp::Holding:
      return 3;
    case PollOp::Input:
      return 4;
    case PollOp::Write:
      return 16;
  }
  return 0;
}

const char* PollOpName(PollOp op) {
  switch (op) {
    case PollOp::Holding:
      return "ReadHoldingRegisters";
    case PollOp::Input:
      return "ReadInputRegisters";
    case PollOp::Write:
      return "WriteMultipleRegisters";
  }
  return "?";
}

PollLane::PollLane(std::string path, ModuleValues module)
    : path_(std::move(path)),
      module_(module),
      link_(std::make_unique<RecordingBackend>(std::make_unique<serial::PosixBackend>(), read_),
            [this](int) { return path_; }) {
  link_.FillDelayFactor();
}

serial::Error PollLane::Open() {
  return link_.OpenModbus("19200", 0);
}

serial::Error PollLane::Reopen(std::string path) {
  link_.CloseModbus();
  path_ = std::move(path);
  return Open();
}

Poll PollLane::Next(int writeEvery) {
  ++polls_;
  if (writeEvery > 0 && polls_ % static_cast<uint32_t>(writeEvery) == 0) return Run(PollOp::Write);
  const PollOp op = readAiNext_ == -1 ? PollOp::Input : PollOp::Holding;
  readAiNext_ = static_cast<int16_t>(~readAiNext_);
  return Run(op);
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

Poll PollLane::Run(PollOp op) {
  if (op == PollOp::Write) SetNextAoValues();
  const modbus::Module1 before = m_;
  Poll p;
  p.op = op;
  read_->clear();
  const auto start = Clock::now();
  switch (op) {
    case PollOp::Holding:
      p.result = master_.ReadHoldingRegisters(1, 0, 5, 0);
      break;
    case PollOp::Input:
      p.result = master_.ReadInputRegisters(1, 0, 4, 0);
      break;
    case PollOp::Write:
      p.result = master_.WriteMultipleRegisters(1, 0, 4, 0);
      break;
  }
  p.lasted = Clock::now() - start;
  p.took = *read_;
  CheckRead(p, before);
  return p;
}

void PollLane::CheckRead(Poll& p, const modbus::Module1& before) const {
  if (!p.result.ok() || p.op == PollOp::Write) {
    p.wrongValue = m_.InputRegs != before.InputRegs || m_.HoldingRegs != before.HoldingRegs;
  } else if (p.op == PollOp::Holding) {
    p.wrongValue =
        !std::equal(module_.holding.begin(), module_.holding.end(), m_.HoldingRegs.begin());
  } else {
    p.wrongValue = !std::equal(module_.inputs.begin(), module_.inputs.end(), m_.InputRegs.begin());
  }
}

}  // namespace soak
