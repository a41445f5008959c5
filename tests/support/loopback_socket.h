// TCP sockets on 127.0.0.1 for a test's own scripted server, the same on
// POSIX and on Windows (winsock), so that the device-server backends are
// tested against one server on both systems. Blocking sockets; every wait is
// a bounded poll.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace test_support {

#ifdef _WIN32
using Socket = SOCKET;
inline const Socket kNoSocket = INVALID_SOCKET;
#else
using Socket = int;
inline constexpr Socket kNoSocket = -1;
#endif

inline void CloseSocket(Socket s) {
  if (s == kNoSocket) return;
#ifdef _WIN32
  closesocket(s);
#else
  close(s);
#endif
}

// A listening socket on 127.0.0.1 at a port the system picks, in `port`.
inline Socket ListenOnLoopback(uint16_t& port) {
#ifdef _WIN32
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) return kNoSocket;
  const Socket s = socket(AF_INET, SOCK_STREAM, 0);
#else
  const Socket s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
#endif
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (s == kNoSocket || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(s, 4) != 0 || getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    CloseSocket(s);
    return kNoSocket;
  }
  port = ntohs(a.sin_port);
  return s;
}

// Whether `s` has something to take (a connection, bytes, its end) within `ms`.
inline bool ReadableWithin(Socket s, int ms) {
#ifdef _WIN32
  WSAPOLLFD p{s, POLLRDNORM, 0};
  return WSAPoll(&p, 1, ms) > 0;
#else
  pollfd p{s, POLLIN, 0};
  return poll(&p, 1, ms) > 0;
#endif
}

inline Socket AcceptOne(Socket listener) {
#ifdef _WIN32
  return accept(listener, nullptr, nullptr);
#else
  return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
#endif
}

// Sends what the socket takes; a peer that went away is no error here.
inline void SendBytes(Socket s, std::span<const uint8_t> bytes) {
#ifdef _WIN32
  (void)!send(s, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0);
#else
  (void)!send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL);
#endif
}

// Bytes received, 0 when the peer closed, negative on a failure.
inline long ReceiveBytes(Socket s, std::span<uint8_t> buffer) {
#ifdef _WIN32
  return recv(s, reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()), 0);
#else
  return static_cast<long>(recv(s, buffer.data(), buffer.size(), 0));
#endif
}

// A TCP port on 127.0.0.1 that nothing listens on: bound once by the
// system's choice and closed again, so a connect to it is refused until a
// test's own server takes it.
inline uint16_t FreeLoopbackPort() {
  uint16_t port = 0;
  CloseSocket(ListenOnLoopback(port));
  return port;
}

}  // namespace test_support
