// The command line of kelm-sim.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/animated_inputs.h"
#include "sim/faults.h"
#include "sim/kelm_module.h"
#include "sim/serve_loop.h"

namespace sim {

struct SimOptions {
  std::string link;  // symbolic link to the device; none when empty
  uint8_t address = 1;
  uint32_t baud = 19200;
  std::optional<std::array<uint16_t, kAnalogInputs>> inputs;  // fixed AI-1..AI-4; else they move
  std::vector<uint16_t> holding;                              // start values from register 0
  int turnaroundMs = 3;
  bool wireTime = true;
  std::string log;  // file, or "-" for standard output
  uint32_t seed = 1;
  FaultShares shares;
  std::vector<Fault> sequence;
  int lateMs = 500;
  bool ignoreSetAddress = false;
  bool ignoreSetBaud = false;
  bool echo = false;  // the line hands back every byte sent, as some RS-485 adapters do
};

enum class ParseOutcome { Run, Help, Bad };

// Reads the arguments after the program name. On Bad, `error` says which
// argument is wrong and why.
ParseOutcome ParseSimOptions(const std::vector<std::string>& args, SimOptions& out,
                             std::string& error);

std::string UsageText();

ModuleSetup SetupFrom(const SimOptions& options);
// Without the log stream, which the caller opens.
ServeOptions ServeOptionsFrom(const SimOptions& options);

}  // namespace sim
