// A configuration pause that waits for nothing: it notes each run's factor
// and runs a hook meanwhile, so a test can act on the line while the pause
// runs (a module answering, an adapter failing, a check that the rate has
// not changed yet, a cancel from another thread). It reports a cancel that
// was requested by the time the hook returns, as the real pause does.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "config/config_commands.h"

namespace test_support {

struct PauseLog {
  std::vector<int32_t> factors;
  std::function<void()> during;
};

// Writes into a log the test keeps, so that the log outlives a pause handed
// over to the code under test.
class RecordingPause : public config::Pause {
 public:
  explicit RecordingPause(PauseLog& log) : log_(log) {}
  bool Run(int32_t factor) override {
    log_.factors.push_back(factor);
    if (log_.during) log_.during();
    return !CancelRequested();
  }

 private:
  PauseLog& log_;
};

}  // namespace test_support
