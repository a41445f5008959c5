// kelm-sim as a process of its own, so that the CPU it spends on the line is
// not counted against the tool's process.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace bench {

class SimProcess {
 public:
  SimProcess() = default;
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // Starts `program` with `args` and reads the device path it prints first;
  // the reason when it cannot.
  std::string Start(const std::string& program, const std::vector<std::string>& args);
  // SIGTERM to the process started here, then waits for it.
  void Stop();

  const std::string& Device() const { return device_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string device_;
};

}  // namespace bench
