/*
 * Takes snapshots of the calling thread's CPU time and voluntary switches, and counts its system
 * calls through a kernel tracepoint. The counter's constructor looks up the tracepoint id and
 * opens a perf event that stays open until the destructor; when either step fails, the reason is
 * kept and Count() gives -1.
 */
#include "bench/thread_counters.h"

#include <linux/perf_event.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace bench {
namespace {

// The tracepoint's id, from wherever tracefs is mounted; -1 when it is not.
long SysEnterId() {
  for (const char* dir : {"/sys/kernel/tracing", "/sys/kernel/debug/tracing"}) {
    std::ifstream in(std::string(dir) + "/events/raw_syscalls/sys_enter/id");
    long id = -1;
    if (in >> id) return id;
  }
  return -1;
}

}  // namespace

ThreadCounters CountThread() {
  ThreadCounters c;
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  c.cpu = std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  c.wakeUps = u.ru_nvcsw;
  return c;
}

SyscallCounter::SyscallCounter() {
  const long id = SysEnterId();
  if (id < 0) {
    why_ = "no tracefs with raw_syscalls:sys_enter (mount -t tracefs nodev /sys/kernel/tracing)";
    return;
  }
  perf_event_attr attr;
  // The zeroed fields matter: the event starts enabled, is not inherited by new threads, and reads
  // back as one bare 64-bit count, the size Count() insists on.
  std::memset(&attr, 0, sizeof attr);
  attr.size = sizeof attr;
  attr.type = PERF_TYPE_TRACEPOINT;
  attr.config = static_cast<__u64>(id);
  // Pid 0 with CPU -1 follows the calling thread on whatever CPU it runs.
  fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, PERF_FLAG_FD_CLOEXEC));
  if (fd_ < 0) why_ = std::string("perf_event_open: ") + std::strerror(errno);
}

SyscallCounter::~SyscallCounter() {
  if (fd_ >= 0) close(fd_);
}

// The read is a system call too and counts itself: one per Count().
int64_t SyscallCounter::Count() const {
  uint64_t n = 0;
  if (fd_ < 0 || read(fd_, &n, sizeof n) != static_cast<ssize_t>(sizeof n)) return -1;
  return static_cast<int64_t>(n);
}

}  // namespace bench
