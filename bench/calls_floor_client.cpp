// The system calls tolvane makes for one exchange, and nothing else: the look
// and the flush before the send, the write, a wait on the line (beside the
// cancel's eventfd) for the first byte, a sleep until the fifth byte is due,
// one until all but the last are due, a wait on the line for the last, each
// followed by one read. What this machine charges for those calls, whatever
// code makes them: a CPU target below this client's cannot be met here.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>

#include "bench/client.h"
#include "modbus/crc.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kReplyWait{1000};
constexpr size_t kChunk = 512;          // what one read asks for, as the port control's
constexpr size_t kExceptionLength = 5;  // a reply is first slept for up to here

timespec Left(Clock::time_point until) {
  auto d = until - Clock::now();
  if (d < Clock::duration::zero()) d = Clock::duration::zero();
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(d);
  return {static_cast<time_t>(s.count()),
          static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(d - s).count())};
}

class CallsFloorClient : public Client {
 public:
  ~CallsFloorClient() override { Close(); }
  const char* Name() const override { return "calls floor"; }

  std::string Open(const std::string& device, uint32_t baud) override {
    Close();
    std::string why;
    fd_ = OpenRawLine(device, baud, why);
    if (fd_ < 0) return why;
    cancel_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    character_ = std::chrono::nanoseconds(11'000'000'000LL / baud);
    return {};
  }

  void Close() override {
    if (fd_ >= 0) ::close(fd_);
    if (cancel_ >= 0) ::close(cancel_);
    fd_ = cancel_ = -1;
  }

  bool Run(const Transaction& t) override {
    const std::vector<uint8_t> request = RequestFrame(t);
    const size_t want = ReplyLength(t);
    got_ = 0;
    if (!Look() || ::ioctl(fd_, TCFLSH, TCIFLUSH) != 0) return Failed("flush failed");
    if (::write(fd_, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
      return Failed("short write");
    const Clock::time_point deadline = Clock::now() + kReplyWait;
    if (!WaitOnLine(deadline)) return Failed("no reply");
    // The schedule: each later byte one character after the one the wait saw.
    const Clock::time_point arrival = Clock::now();
    const size_t seen = Read();
    const auto due = [&](size_t n) {
      return arrival + character_ * static_cast<int64_t>(n - seen);
    };
    const size_t first = std::min(want, kExceptionLength);
    if (got_ < first) {
      Sleep(due(first));
      Read();
    }
    if (got_ + 1 < want) {
      Sleep(due(want - 1));
      Read();
    }
    while (got_ < want) {
      if (!WaitOnLine(deadline)) return Failed("reply cut short");
      Read();
    }
    modbus::CrcRegister crc;
    if (!modbus::FrameChecksumMatches(crc, reply_, want)) return Failed("bad checksum");
    return true;
  }

  std::string LastError() const override { return error_; }

 private:
  // The look for stale bytes before the flush; on a quiet line it finds none.
  bool Look() {
    uint8_t stale[kChunk];
    return ::read(fd_, stale, sizeof stale) >= 0 || errno == EAGAIN;
  }

  size_t Read() {
    const ssize_t n = ::read(fd_, reply_.data() + got_, std::min(kChunk, reply_.size() - got_));
    if (n > 0) got_ += static_cast<size_t>(n);
    return got_;
  }

  bool WaitOnLine(Clock::time_point deadline) {
    pollfd p[2] = {{fd_, POLLIN, 0}, {cancel_, POLLIN, 0}};
    const timespec left = Left(deadline);
    return ppoll(p, 2, &left, nullptr) > 0 && p[0].revents != 0;
  }

  // A sleep as the port control's: the cancel's descriptor only.
  void Sleep(Clock::time_point until) {
    pollfd p[2] = {{-1, 0, 0}, {cancel_, POLLIN, 0}};
    const timespec left = Left(until);
    ppoll(p, 2, &left, nullptr);
  }

  bool Failed(const char* why) {
    error_ = why;
    return false;
  }

  int fd_ = -1;
  int cancel_ = -1;
  std::chrono::nanoseconds character_{};
  std::array<uint8_t, 2 * kChunk> reply_{};
  size_t got_ = 0;
  std::string error_;
};

}  // namespace

std::unique_ptr<Client> MakeCallsFloorClient() {
  return std::make_unique<CallsFloorClient>();
}

}  // namespace bench
