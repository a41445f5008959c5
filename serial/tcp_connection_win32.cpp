// TcpConnection on winsock. Every wait is one WaitForMultipleObjects on the
// socket's event (WSAEventSelect: connected, readable, closed) and the
// cancel's event, so that CLOSE COM and Ctrl-C end it at once; a send that
// finds the socket's buffer full waits in WSAPoll for its bound.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "serial/tcp_connection.h"
#include "serial/win32_error.h"
#include "serial/win32_wait.h"

namespace serial {
namespace {

using Steady = std::chrono::steady_clock;
using std::chrono::nanoseconds;

// Winsock is started once, before the first socket, and stays for the
// process's life.
bool WinsockReady() {
  static const bool ready = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

SOCKET Socket(intptr_t fd) {
  return static_cast<SOCKET>(fd);
}

HANDLE Handle(intptr_t h) {
  return reinterpret_cast<HANDLE>(h);
}

bool Cancelled(const CancelFlag* cancel) {
  return cancel != nullptr && cancel->Cancelled();
}

// What the look-up's own thread hands over; `done` is set once `result` is.
struct LookUp {
  int status = 0;
  addrinfo* result = nullptr;
  std::atomic<bool> ready{false};
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ~LookUp() {
    if (result) freeaddrinfo(result);
    if (done != nullptr) CloseHandle(done);
  }
};

// getaddrinfo may wait long on a name server; it runs on a thread of its own
// so that the caller's wait stays bounded. A look-up still running when the
// bound passes finishes on its own and is thrown away.
std::shared_ptr<LookUp> Resolve(const LookUpHost& lookUpHost, const NetAddress& a,
                                Steady::time_point deadline, const CancelFlag* cancel) {
  auto lookUp = std::make_shared<LookUp>();
  if (lookUp->done == nullptr) return nullptr;
  std::thread([lookUp, lookUpHost, host = a.host, port = std::to_string(a.port)] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    lookUp->status = lookUpHost(host.c_str(), port.c_str(), &hints, &lookUp->result);
    lookUp->ready.store(true, std::memory_order_release);
    SetEvent(lookUp->done);
  }).detach();
  while (!lookUp->ready.load(std::memory_order_acquire))
    if (WaitForEvent(lookUp->done, deadline, cancel) != EventWait::Event) return nullptr;
  return lookUp;
}

struct Connected {
  SOCKET socket = INVALID_SOCKET;
  WSAEVENT events = WSA_INVALID_EVENT;
};

void Release(Connected& c) {
  if (c.socket != INVALID_SOCKET) closesocket(c.socket);
  if (c.events != WSA_INVALID_EVENT) WSACloseEvent(c.events);
  c = {};
}

// One address: a non-blocking connect, finished when its event says so.
// `err` is 0, a winsock code, WSAETIMEDOUT after the deadline, or
// WSAECANCELLED.
Connected ConnectOne(const addrinfo& ai, Steady::time_point deadline, const CancelFlag* cancel,
                     int& err) {
  Connected c;
  c.socket = socket(ai.ai_family, ai.ai_socktype, ai.ai_protocol);
  c.events = WSACreateEvent();
  err = 0;
  if (c.socket == INVALID_SOCKET || c.events == WSA_INVALID_EVENT ||
      WSAEventSelect(c.socket, c.events, FD_CONNECT) != 0) {
    err = WSAGetLastError();
    Release(c);
    return c;
  }
  if (connect(c.socket, ai.ai_addr, static_cast<int>(ai.ai_addrlen)) != 0) {
    err = WSAGetLastError();
    if (err == WSAEWOULDBLOCK) {
      switch (WaitForEvent(c.events, deadline, cancel)) {
        case EventWait::Event: {
          WSANETWORKEVENTS happened{};
          err = WSAEnumNetworkEvents(c.socket, c.events, &happened) != 0 ? WSAGetLastError()
                : (happened.lNetworkEvents & FD_CONNECT) ? happened.iErrorCode[FD_CONNECT_BIT]
                                                         : WSAECONNABORTED;
          break;
        }
        case EventWait::Cancelled:
          err = WSAECANCELLED;
          break;
        case EventWait::TimedOut:
          err = WSAETIMEDOUT;
          break;
        case EventWait::Failed:
          err = static_cast<int>(GetLastError());
          break;
      }
    }
  }
  // From now on the event tells of data and of the server closing.
  if (err == 0 && WSAEventSelect(c.socket, c.events, FD_READ | FD_CLOSE) != 0)
    err = WSAGetLastError();
  if (err != 0) {
    Release(c);
    return c;
  }
  // Modbus frames are short and wait for their reply: send each at once.
  const BOOL on = TRUE;
  (void)setsockopt(c.socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                   sizeof on);
  return c;
}

}  // namespace

bool IsIpv6Text(const std::string& address) {
  IN6_ADDR ignored{};
  return WinsockReady() && inet_pton(AF_INET6, address.c_str(), &ignored) == 1;
}

LookUpHost SystemLookUp() {
  return [](const char* host, const char* service, const addrinfo* hints, addrinfo** result) {
    return getaddrinfo(host, service, hints, result);
  };
}

TcpConnection::Opened TcpConnection::Open(const NetAddress& address, Clock::TimePoint deadline,
                                          const CancelFlag* cancel) {
  if (!WinsockReady())
    return {Reached::Failed, TOLVANE_WORDS("port error", "Windows Sockets did not start")};
  const std::shared_ptr<LookUp> found = Resolve(lookUp_, address, deadline, cancel);
  if (Cancelled(cancel)) return {Reached::Cancelled};
  if (!found) return {Reached::NoAddressInTime};
  if (found->status != 0)
    return {Reached::NoSuchHost, Win32Text(static_cast<unsigned long>(found->status))};
  int err = WSAHOST_NOT_FOUND;
  for (const addrinfo* ai = found->result; ai != nullptr; ai = ai->ai_next) {
    const Connected c = ConnectOne(*ai, deadline, cancel, err);
    if (err == WSAECANCELLED) return {Reached::Cancelled};
    if (c.socket == INVALID_SOCKET) continue;
    fd_ = static_cast<intptr_t>(c.socket);
    events_ = reinterpret_cast<intptr_t>(c.events);
    return {Reached::Connected};
  }
  if (err == WSAETIMEDOUT) return {Reached::NoAnswerInTime};
  return {Reached::Failed, Win32Text(static_cast<unsigned long>(err))};
}

void TcpConnection::Close() {
  if (fd_ != -1) closesocket(Socket(fd_));
  if (events_ != 0) WSACloseEvent(Handle(events_));
  fd_ = -1;
  events_ = 0;
  lost_ = false;
  lostWhy_ = {};
}

TcpConnection::Step TcpConnection::SendSome(std::span<const uint8_t> bytes) {
  const int chunk = static_cast<int>(std::min<size_t>(bytes.size(), 1 << 20));
  const int n = send(Socket(fd_), reinterpret_cast<const char*>(bytes.data()), chunk, 0);
  if (n > 0) return {Step::Moved, static_cast<size_t>(n)};
  const int err = WSAGetLastError();
  if (err != WSAEWOULDBLOCK) return {Step::Failed, 0, Win32Text(static_cast<unsigned long>(err))};
  return {Step::WouldBlock};
}

// A full send buffer waits in WSAPoll for the send's bound.
TcpConnection::Step TcpConnection::AwaitWritable(Clock::TimePoint deadline) {
  const nanoseconds left = deadline - Steady::now();
  WSAPOLLFD p{Socket(fd_), POLLWRNORM, 0};
  const int ready =
      left > nanoseconds::zero() ? WSAPoll(&p, 1, static_cast<INT>(WholeMs(left))) : 0;
  if (ready < 0) return {Step::Failed, 0, Win32Text(static_cast<unsigned long>(WSAGetLastError()))};
  if (p.revents & (POLLERR | POLLHUP)) return {Step::Closed};
  if (ready == 0) return {Step::WouldBlock};
  return {Step::Moved};
}

TcpConnection::Step TcpConnection::ReceiveSome(std::span<uint8_t> buffer) {
  const int room = static_cast<int>(std::min<size_t>(buffer.size(), 1 << 20));
  const int n = recv(Socket(fd_), reinterpret_cast<char*>(buffer.data()), room, 0);
  if (n > 0) return {Step::Moved, static_cast<size_t>(n)};
  if (n == 0) return {Step::Closed};
  const int err = WSAGetLastError();
  if (err == WSAEWOULDBLOCK) return {Step::WouldBlock};
  return {Step::Failed, 0, Win32Text(static_cast<unsigned long>(err))};
}

// The server's end of the connection shows as readable: its receive of 0
// bytes is the hang-up. Data and the close set the socket's event; each
// wake-up looks at the socket again, so that a stale event costs one turn.
WaitResult TcpConnection::WaitReadable(Clock::TimePoint deadline, const CancelFlag* cancel) {
  if (Usable()) return WaitResult::HungUp;
  for (;;) {
    WSAPOLLFD p{Socket(fd_), POLLRDNORM, 0};
    const int ready = WSAPoll(&p, 1, 0);
    if (ready < 0) {
      (void)Lost(Win32Text(static_cast<unsigned long>(WSAGetLastError())));
      return WaitResult::HungUp;
    }
    if (ready > 0) return WaitResult::Readable;
    switch (WaitForEvent(Handle(events_), deadline, cancel)) {
      case EventWait::Event: {
        WSANETWORKEVENTS happened{};
        (void)WSAEnumNetworkEvents(Socket(fd_), Handle(events_), &happened);
        if (happened.lNetworkEvents != 0) return WaitResult::Readable;
        break;
      }
      case EventWait::Cancelled:
        return WaitResult::Cancelled;
      case EventWait::TimedOut:
        return WaitResult::TimedOut;
      case EventWait::Failed:
        return WaitResult::HungUp;
    }
  }
}

}  // namespace serial
