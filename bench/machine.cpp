/*
 * Prints one line describing the host, gathered afresh from the clock, /proc/cpuinfo and the
 * scheduler on each call.
 */
#include "bench/machine.h"

#include <sched.h>

#include <ctime>
#include <fstream>
#include <string>
#include <thread>

namespace bench {
namespace {

std::string CpuModel() {
  std::ifstream info("/proc/cpuinfo");
  for (std::string line; std::getline(info, line);) {
    if (line.rfind("model name", 0) != 0) continue;
    const size_t colon = line.find(':');
    // The first matching entry speaks for the whole machine; "model name : X" gives "X".
    if (colon != std::string::npos) return line.substr(line.find_first_not_of(' ', colon + 1));
  }
  return "unknown CPU";
}

int UsableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the calling thread's affinity mask, which taskset or a container can make smaller than
  // the online count; 0 means the query failed.
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

std::string Now() {
  const std::time_t t = std::time(nullptr);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M %Z", std::localtime(&t));
  return text;
}

}  // namespace

void PrintMachine(std::ostream& out) {
  out << Now() << "; " << CpuModel() << "; " << std::thread::hardware_concurrency()
      << " CPUs online, this process may run on " << UsableCpus() << "\n";
}

}  // namespace bench
