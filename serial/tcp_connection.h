// One TCP connection to a serial device server, with every wait bounded:
// the name look-up and the connect take at most a few seconds, a send at
// most its bound, and a receive never waits. A connection that fails after
// it was made is lost for good, as an unplugged adapter is.
//
// What is the same on every system (the errors and their words, the send
// loop, what a receive's outcome means) is in tcp_connection.cpp; one file
// per system holds the system calls: tcp_connection_posix.cpp (BSD sockets,
// ppoll beside the cancel's eventfd), tcp_connection_win32.cpp (winsock, the
// socket's network events and the cancel's event in one
// WaitForMultipleObjects).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>

#include "serial/backend.h"
#include "serial/cancel.h"
#include "serial/error.h"
#include "serial/net_address.h"

struct addrinfo;

namespace serial {

// The name look-up, as getaddrinfo is called and answers; tests give one
// that needs no name server.
using LookUpHost = std::function<int(const char* host, const char* service, const addrinfo* hints,
                                     addrinfo** result)>;
LookUpHost SystemLookUp();

class TcpConnection {
 public:
  static constexpr std::chrono::seconds kConnectBound{3};

  explicit TcpConnection(LookUpHost lookUp = SystemLookUp()) : lookUp_(std::move(lookUp)) {}
  ~TcpConnection() { Close(); }
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  // Connects to `address`; `device` names the port in errors. Unknown host
  // (getaddrinfo's words), refused, unreachable or no answer within `bound`
  // fail and leave the connection closed; so does `cancel` once set
  // (Cancelled), which wakes every wait of the connect at once.
  Error Connect(const NetAddress& address, const std::string& device,
                const CancelFlag* cancel = nullptr,
                std::chrono::milliseconds bound = kConnectBound);
  void Close();
  bool IsOpen() const { return fd_ != -1; }
  // NotOpen or DeviceLost when the connection cannot be used; None otherwise.
  Error Usable() const;

  // All of `bytes` before `bound` has passed, or Timeout; a failure of the
  // socket is DeviceLost.
  Error Send(std::span<const uint8_t> bytes, std::chrono::nanoseconds bound);
  // What has arrived, up to buffer.size(); 0 when nothing waits. The server
  // closing the connection is DeviceLost.
  Error Receive(std::span<uint8_t> buffer, size_t& got);
  // Until something arrives, the connection ends, `cancel` is raised or the
  // steady clock passes `deadline`. The server closing shows as Readable:
  // Receive then reports the loss.
  WaitResult WaitReadable(Clock::TimePoint deadline, const CancelFlag* cancel);

 private:
  // The system's part of Connect: the look-up, then each address in turn.
  // Connected sets fd_ (and events_); `why` carries the system's words for
  // NoSuchHost and Failed.
  enum class Reached { Connected, Cancelled, NoAddressInTime, NoSuchHost, NoAnswerInTime, Failed };
  struct Opened {
    Opened(Reached h, text::Words w = {}) : how(h), why(std::move(w)) {}
    Reached how;
    text::Words why;
  };
  Opened Open(const NetAddress& address, Clock::TimePoint deadline, const CancelFlag* cancel);

  // One system call on the open socket, never waiting: Moved with the count,
  // WouldBlock when the socket can take or give nothing now, Closed when the
  // server ended the connection, Failed with the system's words.
  struct Step {
    enum Kind { Moved, WouldBlock, Closed, Failed };
    Step(Kind k, size_t m = 0, text::Words w = {}) : kind(k), moved(m), why(std::move(w)) {}
    Kind kind;
    size_t moved;
    text::Words why;
  };
  Step SendSome(std::span<const uint8_t> bytes);
  Step ReceiveSome(std::span<uint8_t> buffer);
  // Until the socket takes bytes again (Moved), the deadline (WouldBlock),
  // the server closing (Closed) or a failure.
  Step AwaitWritable(Clock::TimePoint deadline);

  Error Lost(text::Words why);

  LookUpHost lookUp_;
  intptr_t fd_ = -1;  // the socket (a SOCKET on Windows)
  // Windows: the event the socket's network events set (WSAEventSelect).
  intptr_t events_ = 0;
  bool lost_ = false;
  std::string device_;
  text::Words lostWhy_;
};

}  // namespace serial
