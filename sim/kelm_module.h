// A KELM module as its bus sees it, without the line: bytes heard at some
// line settings go in, replies come out. It does no I/O and reads no clock;
// the serve loop tells it when the line has been silent.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "modbus/crc.h"
#include "serial/backend.h"
#include "sim/faults.h"
#include "sim/module_tables.h"

namespace sim {

struct ModuleSetup {
  uint8_t address = 1;
  uint32_t baud = 19200;  // one of kModuleRates
  ModuleTables tables;    // start values
  FaultPlan faults;
  // A module whose configuration memory does not take a new value: it echoes
  // the frame as if it had, and keeps its address or rate. For testing the
  // read-back that a commissioning tool does after setting them.
  bool ignoreSetAddress = false;
  bool ignoreSetBaud = false;
};

// What the module made of one frame, or of bytes that formed none.
struct Exchange {
  std::vector<uint8_t> heard;  // the frame, or the bytes thrown away
  std::vector<uint8_t> reply;  // what goes out; empty: the module keeps silent
  uint32_t rate = 0;           // the rate the frame was heard at; the reply leaves at it
  uint32_t newBaud = 0;        // non-zero: after the reply the module listens at this rate
  Fault fault = Fault::Ok;
  const char* note = "";  // why the frame got no reply, for the log
};

class KelmModule {
 public:
  explicit KelmModule(ModuleSetup setup);

  // Bytes heard while the line runs with `line`: one exchange per frame they
  // complete. At other settings than the module's rate and 8N2 they are noise.
  std::vector<Exchange> Receive(std::span<const uint8_t> bytes, const serial::LineSettings& line);
  // The line has been silent for an inter-frame gap: ends whatever was being heard.
  std::vector<Exchange> Silence();
  // Whether bytes wait for the silence that ends them.
  bool Hearing() const { return !buffer_.empty(); }

  uint8_t Address() const { return address_; }
  uint32_t Baud() const { return baud_; }
  ModuleTables& Tables() { return tables_; }
  const ModuleTables& Tables() const { return tables_; }

 private:
  bool Hears(const serial::LineSettings& line) const;
  void TakeFrames(std::vector<Exchange>& out);
  Exchange Handle(std::vector<uint8_t> frame);
  void Configure(Exchange& ex);
  void InjectFault(Exchange& ex, bool modbusReply);
  Exchange Dropped(const char* note);

  uint8_t address_;
  uint32_t baud_;
  bool ignoreSetAddress_;
  bool ignoreSetBaud_;
  ModuleTables tables_;
  FaultPlan faults_;
  modbus::CrcRegister crc_;
  std::vector<uint8_t> buffer_;
  bool corrupt_ = false;  // a bad frame was heard: drop everything up to the silence
  uint32_t heardRate_ = 0;
};

}  // namespace sim
