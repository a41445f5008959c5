#include "serial/tcp_connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include "serial/posix_wait.h"
#include "serial/retry_eintr.h"

namespace serial {
namespace {

using Steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kCancelled = -2;

bool Cancelled(const CancelFlag* cancel) {
  return cancel != nullptr && cancel->Cancelled();
}

// Waits for `events`; returns revents, 0 after the deadline, -1 with errno,
// kCancelled once `cancel` is raised (it wakes the wait at once).
int PollUntil(int fd, short events, Steady::time_point deadline,
              const CancelFlag* cancel = nullptr) {
  short revents = 0;
  switch (WaitFd(fd, events, deadline, cancel, revents)) {
    case FdWait::Ready:
      return revents;
    case FdWait::Cancelled:
      return kCancelled;
    case FdWait::Failed:
      return -1;
    case FdWait::TimedOut:
      break;
  }
  return 0;
}

// What the look-up's own thread hands over; `done` is an eventfd it writes
// once `result` is set, so that the caller can wait on it beside the cancel.
struct LookUp {
  int status = 0;
  int sysErr = 0;  // errno of the look-up's own thread, for EAI_SYSTEM
  addrinfo* result = nullptr;
  std::atomic<bool> ready{false};
  int done = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  ~LookUp() {
    if (result) freeaddrinfo(result);
    if (done >= 0) ::close(done);
  }
};

// Until the look-up is ready, the deadline or the cancel. Without an eventfd
// (out of descriptors) it looks every few milliseconds.
bool AwaitLookUp(const LookUp& l, Steady::time_point deadline, const CancelFlag* cancel) {
  constexpr milliseconds kWithoutEventfd{5};
  while (!l.ready.load(std::memory_order_acquire)) {
    if (Cancelled(cancel) || Steady::now() >= deadline) return false;
    const auto until =
        l.done >= 0 ? deadline
                    : std::min<Steady::time_point>(deadline, Steady::now() + kWithoutEventfd);
    if (PollUntil(l.done, POLLIN, until, cancel) == -1) return false;
  }
  return true;
}

// getaddrinfo may wait long on a name server; it runs on a thread of its own
// so that the caller's wait stays bounded. A look-up still running when the
// bound passes finishes on its own and is thrown away.
std::shared_ptr<LookUp> Resolve(const LookUpHost& lookUpHost, const NetAddress& a,
                                Steady::time_point deadline, const CancelFlag* cancel) {
  auto lookUp = std::make_shared<LookUp>();
  std::thread([lookUp, lookUpHost, host = a.host, port = std::to_string(a.port)] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype =
        SOCK_STREAM;  // no AI_ADDRCONFIG: a host without a network still has loopback
    lookUp->status = lookUpHost(host.c_str(), port.c_str(), &hints, &lookUp->result);
    lookUp->sysErr = errno;
    lookUp->ready.store(true, std::memory_order_release);
    const uint64_t one = 1;
    if (lookUp->done >= 0) (void)!::write(lookUp->done, &one, sizeof one);
  }).detach();
  if (!AwaitLookUp(*lookUp, deadline, cancel)) return nullptr;
  return lookUp;
}

// One address: a non-blocking connect finished by poll. Returns the socket,
// or -1 with `err` set (ETIMEDOUT when the deadline passed, ECANCELED).
int ConnectOne(const addrinfo& ai, Steady::time_point deadline, const CancelFlag* cancel,
               int& err) {
  const int fd =
      socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol);
  if (fd < 0) {
    err = errno;
    return -1;
  }
  err = 0;
  if (connect(fd, ai.ai_addr, ai.ai_addrlen) != 0) {
    err = errno;
    if (err == EINPROGRESS || err == EINTR) {
      const int revents = PollUntil(fd, POLLOUT, deadline, cancel);
      socklen_t len = sizeof err;
      if (revents == kCancelled) {
        err = ECANCELED;
      } else if (revents < 0) {
        err = errno;
      } else if (revents == 0) {
        err = ETIMEDOUT;
      } else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
        err = errno;
      }
    }
  }
  if (err != 0) {
    ::close(fd);
    return -1;
  }
  // Modbus frames are short and wait for their reply: send each at once.
  const int on = 1;
  (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

}  // namespace

bool IsIpv6Text(const std::string& address) {
  in6_addr ignored{};
  return inet_pton(AF_INET6, address.c_str(), &ignored) == 1;
}

LookUpHost SystemLookUp() {
  return [](const char* host, const char* service, const addrinfo* hints, addrinfo** result) {
    return getaddrinfo(host, service, hints, result);
  };
}

TcpConnection::Opened TcpConnection::Open(const NetAddress& address, Clock::TimePoint deadline,
                                          const CancelFlag* cancel) {
  const std::shared_ptr<LookUp> found = Resolve(lookUp_, address, deadline, cancel);
  if (Cancelled(cancel)) return {Reached::Cancelled};
  if (!found) return {Reached::NoAddressInTime};
  if (found->status != 0)
    return {Reached::NoSuchHost, found->status == EAI_SYSTEM ? std::strerror(found->sysErr)
                                                             : gai_strerror(found->status)};
  int err = ENOENT;
  for (const addrinfo* ai = found->result; ai != nullptr; ai = ai->ai_next) {
    const int fd = ConnectOne(*ai, deadline, cancel, err);
    if (err == ECANCELED) return {Reached::Cancelled};
    if (fd < 0) continue;
    fd_ = fd;
    return {Reached::Connected};
  }
  if (err == ETIMEDOUT) return {Reached::NoAnswerInTime};
  return {Reached::Failed, std::strerror(err)};
}

void TcpConnection::Close() {
  if (fd_ >= 0) ::close(static_cast<int>(fd_));
  fd_ = -1;
  lost_ = false;
  lostWhy_ = {};
}

TcpConnection::Step TcpConnection::SendSome(std::span<const uint8_t> bytes) {
  const ssize_t n = RetryEintr(
      [&] { return ::send(static_cast<int>(fd_), bytes.data(), bytes.size(), MSG_NOSIGNAL); });
  if (n > 0) return {Step::Moved, static_cast<size_t>(n)};
  if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
    return {Step::Failed, 0, std::strerror(errno)};
  return {Step::WouldBlock};
}

TcpConnection::Step TcpConnection::AwaitWritable(Clock::TimePoint deadline) {
  const int revents = PollUntil(static_cast<int>(fd_), POLLOUT, deadline);
  if (revents < 0) return {Step::Failed, 0, std::strerror(errno)};
  if (revents & (POLLERR | POLLHUP)) return {Step::Closed};
  if (revents == 0) return {Step::WouldBlock};
  return {Step::Moved};
}

TcpConnection::Step TcpConnection::ReceiveSome(std::span<uint8_t> buffer) {
  const ssize_t n =
      RetryEintr([&] { return ::recv(static_cast<int>(fd_), buffer.data(), buffer.size(), 0); });
  if (n > 0) return {Step::Moved, static_cast<size_t>(n)};
  if (n == 0) return {Step::Closed};
  if (errno == EAGAIN || errno == EWOULDBLOCK) return {Step::WouldBlock};
  return {Step::Failed, 0, std::strerror(errno)};
}

WaitResult TcpConnection::WaitReadable(Clock::TimePoint deadline, const CancelFlag* cancel) {
  if (Usable()) return WaitResult::HungUp;
  const int revents = PollUntil(static_cast<int>(fd_), POLLIN, deadline, cancel);
  if (revents == kCancelled) return WaitResult::Cancelled;
  if (revents == 0) return WaitResult::TimedOut;
  // The server's end of the connection shows as readable: its read of 0
  // bytes is the hang-up.
  if (revents > 0 && (revents & POLLIN)) return WaitResult::Readable;
  if (revents < 0) (void)Lost(std::strerror(errno));
  return WaitResult::HungUp;
}

}  // namespace serial
