// What the calling thread has spent: CPU time and wake-ups (voluntary
// context switches: each time it slept and was woken), and on request its
// system calls. The differences around an exchange are what it cost.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace bench {

struct ThreadCounters {
  std::chrono::nanoseconds cpu{};
  int64_t wakeUps = 0;

  ThreadCounters operator-(const ThreadCounters& before) const {
    return {cpu - before.cpu, wakeUps - before.wakeUps};
  }
};

// The calling thread's counters now: one clock read and one getrusage().
ThreadCounters CountThread();

// Counts the calling thread's system calls while it lives, from the
// kernel's raw_syscalls:sys_enter tracepoint through perf_event_open (which
// needs tracefs and root, or perf_event_paranoid -1). A traced thread pays a
// little for every call, so the CPU figures are taken without it.
class SyscallCounter {
 public:
  SyscallCounter();
  ~SyscallCounter();
  SyscallCounter(const SyscallCounter&) = delete;
  SyscallCounter& operator=(const SyscallCounter&) = delete;

  // -1 when not counting; see Why().
  int64_t Count() const;
  const std::string& Why() const { return why_; }

 private:
  int fd_ = -1;
  std::string why_;
};

}  // namespace bench
