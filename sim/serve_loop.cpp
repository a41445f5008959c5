/*
 * Runs one serving loop on the caller's thread until the stop flag is set. Bytes read from the
 * master side go to KelmModule, which hands back exchanges either from Receive or, once the line
 * has been quiet for the inter-frame gap, from Silence. Handle logs each exchange, has Send pace
 * its reply from the moment the request was heard, then calls onExchange. Waits are cut into
 * slices of about kStopCheck, so the flag is noticed even during a long delay.
 */
#include "sim/serve_loop.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

#include "sim/animated_inputs.h"
#include "sim/frame_log.h"

namespace sim {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr milliseconds kStopCheck{20};
constexpr milliseconds kWriteStall{1000};  // a reader that takes nothing for this long is gone

class ServeLoop {
 public:
  ServeLoop(KelmModule& module, serial::PseudoTerminal& line, const ServeOptions& options,
            const std::atomic<bool>& stop)
      : module_(module), line_(line), options_(options), stop_(stop), start_(Clock::now()) {}

  void Run() {
    while (!stop_) Step();
  }

 private:
  void Step();
  std::vector<uint8_t> ReadAvailable();
  serial::LineSettings CurrentSettings() const;
  void Handle(std::vector<Exchange> exchanges, Clock::time_point heardAt);
  void Send(const Exchange& ex, Clock::time_point heardAt);
  bool SleepUntil(Clock::time_point t) const;
  bool WriteByte(uint8_t byte);
  bool WriteAll(const std::vector<uint8_t>& bytes);
  double Seconds(Clock::time_point t) const {
    return std::chrono::duration<double>(t - start_).count();
  }
  Clock::time_point SilenceAt() const { return lastHeard_ + InterFrameGap(module_.Baud()); }

  KelmModule& module_;
  serial::PseudoTerminal& line_;
  const ServeOptions& options_;
  const std::atomic<bool>& stop_;
  const Clock::time_point start_;
  Clock::time_point lastHeard_;
};

void ServeLoop::Step() {
  nanoseconds wait = kStopCheck;
  if (module_.Hearing()) wait = std::clamp<nanoseconds>(SilenceAt() - Clock::now(), {}, wait);
  pollfd p{line_.MasterFd(), POLLIN, 0};
  // While a frame is open the wait shrinks to what is left of the gap, rounded up to poll's whole
  // milliseconds: 4.2 ms left polls for 5. Rounding down would spin on a zero timeout through the
  // last fraction.
  const int ready = poll(&p, 1, static_cast<int>((wait.count() + 999'999) / 1'000'000));
  const auto now = Clock::now();
  // The old frame is closed before new bytes are read, otherwise bytes that come after the gap
  // would be joined to it.
  if (module_.Hearing() && now >= SilenceAt()) Handle(module_.Silence(), now);
  if (ready <= 0) return;
  const auto bytes = ReadAvailable();
  if (bytes.empty()) {
    // A hang-up or an error leaves the descriptor readable without data; do not spin.
    if ((p.revents & POLLIN) == 0 || errno == EIO) std::this_thread::sleep_for(kStopCheck);
    return;
  }
  lastHeard_ = now;
  if (options_.echo) {
    WriteLogLine(options_.log, LogLine(Seconds(now), "echo", module_.Baud(), bytes, ""));
    WriteAll(bytes);
  }
  if (options_.animateInputs) {
    for (size_t ch = 0; ch < kAnalogInputs; ++ch) {
      module_.Tables().input[ch] = AnimatedInput(ch, Seconds(now));
    }
  }
  Handle(module_.Receive(bytes, CurrentSettings()), now);
}

// Drains the descriptor, which has to be non-blocking: the loop goes on until a read brings no
// data.
std::vector<uint8_t> ServeLoop::ReadAvailable() {
  std::vector<uint8_t> bytes;
  uint8_t chunk[512];
  // Step looks at errno after an empty result, so an old EIO must not survive into a read that
  // returns 0.
  errno = 0;
  for (;;) {
    const ssize_t n = read(line_.MasterFd(), chunk, sizeof chunk);
    if (n > 0) {
      bytes.insert(bytes.end(), chunk, chunk + n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return bytes;
  }
}

serial::LineSettings ServeLoop::CurrentSettings() const {
  serial::LineSettings settings;
  if (line_.ReadSettings(settings)) settings.baud = 0;  // unknown: hears nothing
  return settings;
}

void ServeLoop::Handle(std::vector<Exchange> exchanges, Clock::time_point heardAt) {
  for (const Exchange& ex : exchanges) {
    WriteLogLine(options_.log, LogLine(Seconds(heardAt), "in", ex.rate, ex.heard, ex.note));
    if (!ex.reply.empty()) Send(ex, heardAt);
    if (options_.onExchange) options_.onExchange(ex);
  }
}

void ServeLoop::Send(const Exchange& ex, Clock::time_point heardAt) {
  auto begin = heardAt + options_.turnaround;
  if (ex.fault == Fault::Late) begin += options_.lateBy;
  if (!SleepUntil(begin)) return;
  bool sent = true;
  if (options_.wireTime) {
    // Due times are counted from `begin`, not from the last write, so oversleeping does not add
    // up. At 19200 baud a byte takes 572,916 ns, so the eighth is due about 4.58 ms after `begin`.
    const nanoseconds perByte = ByteTime(ex.rate);
    for (size_t i = 0; i < ex.reply.size() && sent; ++i) {
      // A byte reaches the other end once its last bit has left.
      sent = SleepUntil(begin + perByte * static_cast<long>(i + 1)) && WriteByte(ex.reply[i]);
    }
  } else {
    sent = WriteAll(ex.reply);
  }
  const char* note = sent ? (ex.fault == Fault::Ok ? "" : FaultName(ex.fault)) : "cut short";
  WriteLogLine(options_.log, LogLine(Seconds(begin), "out", ex.rate, ex.reply, note));
}

bool ServeLoop::SleepUntil(Clock::time_point t) const {
  for (auto now = Clock::now(); now < t; now = Clock::now()) {
    if (stop_) return false;
    std::this_thread::sleep_for(std::min<nanoseconds>(t - now, kStopCheck));
  }
  return !stop_;
}

bool ServeLoop::WriteByte(uint8_t byte) {
  return WriteAll({byte});
}

// False on a write error, on stop, or when a write takes nothing and the deadline, set once at the
// start, has passed.
bool ServeLoop::WriteAll(const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  const auto giveUp = Clock::now() + kWriteStall;
  while (done < bytes.size()) {
    const ssize_t n = write(line_.MasterFd(), bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    if (Clock::now() >= giveUp || stop_) return false;
    pollfd p{line_.MasterFd(), POLLOUT, 0};
    poll(&p, 1, static_cast<int>(kStopCheck.count()));
  }
  return true;
}

}  // namespace

nanoseconds ByteTime(uint32_t baud) {
  return baud == 0 ? nanoseconds{} : nanoseconds{11'000'000'000LL / baud};
}

// The 5 ms floor decides at 9600 baud, where 3.5 characters take about 4.01 ms; at 4800 they take
// about 8.02 ms and count in full.
nanoseconds InterFrameGap(uint32_t baud) {
  return std::max<nanoseconds>(ByteTime(baud) * 7 / 2, milliseconds{5});
}

void Serve(KelmModule& module, serial::PseudoTerminal& line, const ServeOptions& options,
           const std::atomic<bool>& stop) {
  ServeLoop(module, line, options, stop).Run();
}

}  // namespace sim
