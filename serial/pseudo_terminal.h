// A pseudo terminal pair: the holder keeps the master side, the program under
// test (or the operator's tool) opens the slave device by its path.
#pragma once

#include <string>

#include "serial/backend.h"
#include "serial/error.h"

namespace serial {

class PseudoTerminal {
 public:
  PseudoTerminal() = default;
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // Creates the pair (posix_openpt, grantpt, unlockpt) with the master side
  // non-blocking and raw, and opens the slave once and keeps it open, so that
  // the line does not hang up between the tool's closes and reopens.
  Error Open();
  void Close();
  // Closes the master side: the slave's user sees a hang-up.
  void HangUp();

  int MasterFd() const { return master_; }
  const std::string& SlavePath() const { return slavePath_; }
  // The settings the slave's user applied, read through the master side.
  Error ReadSettings(LineSettings& out) const;

 private:
  int master_ = -1;
  int slaveKeeper_ = -1;
  std::string slavePath_;
};

}  // namespace serial
