#include "serial/tcp_connection.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

#include "serial/backend.h"
#include "serial/retry_eintr.h"

namespace serial {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

constexpr int kCancelled = -2;

bool Cancelled(const CancelFlag* cancel) {
  return cancel != nullptr && cancel->Cancelled();
}

// Waits for `events`; returns revents, 0 after the deadline, -1 with errno,
// kCancelled once `cancel` is set (looked at every slice).
int PollUntil(int fd, short events, Clock::time_point deadline,
              const CancelFlag* cancel = nullptr) {
  const int slice = static_cast<int>(Backend::kCancelSlice.count());
  for (;;) {
    if (Cancelled(cancel)) return kCancelled;
    pollfd p{fd, events, 0};
    const int left = MsLeft(deadline);
    const int n = poll(&p, 1, cancel != nullptr ? std::min(left, slice) : left);
    if (n > 0) return p.revents;
    if (n == 0 && Clock::now() >= deadline) return 0;
    if (n < 0 && errno != EINTR) return -1;
  }
}

struct LookUp {
  int status = 0;
  int sysErr = 0;  // errno of the look-up's own thread, for EAI_SYSTEM
  addrinfo* result = nullptr;
  ~LookUp() {
    if (result) freeaddrinfo(result);
  }
};

// getaddrinfo may wait long on a name server; it runs on a thread of its own
// so that the caller's wait stays bounded. A look-up still running when the
// bound passes finishes on its own and is thrown away.
std::shared_ptr<LookUp> Resolve(const NetAddress& a, Clock::time_point deadline,
                                const CancelFlag* cancel) {
  auto promise = std::make_shared<std::promise<std::shared_ptr<LookUp>>>();
  std::future<std::shared_ptr<LookUp>> future = promise->get_future();
  std::thread([promise, host = a.host, port = std::to_string(a.port)] {
    auto result = std::make_shared<LookUp>();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype =
        SOCK_STREAM;  // no AI_ADDRCONFIG: a host without a network still has loopback
    result->status = getaddrinfo(host.c_str(), port.c_str(), &hints, &result->result);
    result->sysErr = errno;
    promise->set_value(result);
  }).detach();
  while (future.wait_for(Backend::kCancelSlice) != std::future_status::ready) {
    if (Clock::now() >= deadline || Cancelled(cancel)) return nullptr;
  }
  return future.get();
}

// One address: a non-blocking connect finished by poll. Returns the socket,
// or -1 with `err` set (ETIMEDOUT when the deadline passed, ECANCELED).
int ConnectOne(const addrinfo& ai, Clock::time_point deadline, const CancelFlag* cancel, int& err) {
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

Error CancelledError(const std::string& device) {
  return MakeError(ErrorKind::Cancelled, device, "connecting was cancelled");
}

std::string HostPort(const NetAddress& a) {
  return (a.host.find(':') != std::string::npos ? "[" + a.host + "]" : a.host) + ":" +
         std::to_string(a.port);
}

}  // namespace

Error TcpConnection::Connect(const NetAddress& address, const std::string& device,
                             const CancelFlag* cancel, milliseconds bound) {
  Close();
  const auto deadline = Clock::now() + bound;
  const std::shared_ptr<LookUp> found = Resolve(address, deadline, cancel);
  if (Cancelled(cancel)) return CancelledError(device);
  if (!found)
    return MakeError(
        ErrorKind::Timeout, device,
        "no address for " + address.host + " within " + std::to_string(bound.count()) + " ms");
  if (found->status != 0)
    return MakeError(ErrorKind::NotFound, device,
                     address.host + ": " +
                         (found->status == EAI_SYSTEM ? std::strerror(found->sysErr)
                                                      : gai_strerror(found->status)));
  int err = ENOENT;
  for (const addrinfo* ai = found->result; ai != nullptr; ai = ai->ai_next) {
    const int fd = ConnectOne(*ai, deadline, cancel, err);
    if (err == ECANCELED) return CancelledError(device);
    if (fd < 0) continue;
    fd_ = fd;
    lost_ = false;
    device_ = device;
    return {};
  }
  if (err == ETIMEDOUT)
    return MakeError(
        ErrorKind::Timeout, device,
        "no answer from " + HostPort(address) + " within " + std::to_string(bound.count()) + " ms");
  return MakeError(ErrorKind::Io, device, std::strerror(err));
}

void TcpConnection::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  lost_ = false;
  lostWhy_.clear();
}

Error TcpConnection::Usable() const {
  if (fd_ < 0) return MakeError(ErrorKind::NotOpen, device_, "the port is closed");
  if (lost_) return MakeError(ErrorKind::DeviceLost, device_, lostWhy_);
  return {};
}

Error TcpConnection::Lost(const std::string& why) {
  lost_ = true;
  lostWhy_ = why;
  return MakeError(ErrorKind::DeviceLost, device_, why);
}

Error TcpConnection::Send(std::span<const uint8_t> bytes, nanoseconds bound) {
  if (Error e = Usable()) return e;
  const auto deadline = Clock::now() + bound;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = RetryEintr(
        [&] { return ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL); });
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return Lost(std::strerror(errno));
    const int revents = PollUntil(fd_, POLLOUT, deadline);
    if (revents < 0) return Lost(std::strerror(errno));
    if (revents & (POLLERR | POLLHUP)) return Lost("the server closed the connection");
    if (revents == 0)
      return MakeError(ErrorKind::Timeout, device_,
                       "the server took " + std::to_string(done) + " of " +
                           std::to_string(bytes.size()) + " bytes in time");
  }
  return {};
}

Error TcpConnection::Receive(std::span<uint8_t> buffer, size_t& got) {
  got = 0;
  if (Error e = Usable()) return e;
  if (buffer.empty()) return {};
  const ssize_t n = RetryEintr([&] { return ::recv(fd_, buffer.data(), buffer.size(), 0); });
  if (n > 0) {
    got = static_cast<size_t>(n);
    return {};
  }
  if (n == 0) return Lost("the server closed the connection");
  if (errno == EAGAIN || errno == EWOULDBLOCK) return {};
  return Lost(std::strerror(errno));
}

void TcpConnection::WaitReadable(nanoseconds timeout) {
  if (Usable() || timeout <= nanoseconds::zero()) return;
  pollfd p{fd_, POLLIN, 0};
  const timespec left{static_cast<time_t>(timeout.count() / 1'000'000'000),
                      static_cast<long>(timeout.count() % 1'000'000'000)};
  (void)ppoll(&p, 1, &left, nullptr);
}

}  // namespace serial
