// The least a poll on a silent line can cost: the system calls kelmctl watch
// makes for each poll (all but the FUTEX_WAKE its condition variable adds
// after each timed wait) and nothing else. Before the request a look for stale
// bytes and a flush; the request's write; one ppoll on the port and a cancel
// eventfd for the 200 ms bound; the poll's line written out; a condition
// variable's timed wait to the next tick. bench/kelmctl_watch.sh --silent
// runs it beside kelmctl, on a simulator of its own, so that kelmctl's share
// of a core can be read against what the machine charges for those calls.
// Usage: tolvane-bench-silent-floor PORT POLLS INTERVAL_MS
//   prints: polls, wall s, CPU ms, voluntary switches
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

// Read Input Registers 0..3 of address 1, as kelmctl's AI poll sends it.
constexpr uint8_t kRequest[] = {0x01, 0x04, 0x00, 0x00, 0x00, 0x04, 0xF1, 0xC9};
constexpr char kLine[] = "2026-12-25T00:00:00.000Z,AI,no_reply,,,,,no reply within 200 ms\n";

int OpenRaw(const char* path) {
  const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
  return fd;
}

void Poll(int port, int cancel) {
  uint8_t stale[512];
  if (read(port, stale, sizeof stale) < 0) {
    // EAGAIN: nothing stale, as on a silent line
  }
  tcflush(port, TCIFLUSH);
  if (write(port, kRequest, sizeof kRequest) < 0) return;
  pollfd fds[2] = {{port, POLLIN, 0}, {cancel, POLLIN, 0}};
  const timespec bound{0, 200'000'000};
  ppoll(fds, 2, &bound, nullptr);
  if (write(STDOUT_FILENO, kLine, sizeof kLine - 1) < 0) return;
}

double CpuSeconds(const rusage& r) {
  return r.ru_utime.tv_sec + r.ru_utime.tv_usec / 1e6 + r.ru_stime.tv_sec +
         r.ru_stime.tv_usec / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s PORT POLLS INTERVAL_MS\n", argv[0]);
    return 2;
  }
  const int port = OpenRaw(argv[1]);
  if (port < 0) {
    std::perror(argv[1]);
    return 1;
  }
  const int polls = std::atoi(argv[2]);
  const auto interval = std::chrono::milliseconds(std::atoi(argv[3]));
  const int cancel = eventfd(0, EFD_NONBLOCK);
  std::mutex mutex;
  std::condition_variable ticks;  // never notified: the wait runs to its deadline
  const Clock::time_point start = Clock::now();
  Clock::time_point next = start;
  for (int i = 0; i < polls; ++i) {
    Poll(port, cancel);
    next += interval;
    std::unique_lock lock(mutex);
    ticks.wait_until(lock, next, [] { return false; });
  }
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::fprintf(stderr, "%d %.3f %.3f %ld\n", polls, wall, CpuSeconds(usage) * 1e3, usage.ru_nvcsw);
  close(cancel);
  close(port);
  return 0;
}
