// Serial device servers in front of a pseudo terminal, on loopback only:
// ser2net with an RFC 2217 accepter, or socat serving raw TCP. Each runs as
// a child process on a free port and is stopped with SIGTERM, then SIGKILL.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace test_network {

// The path of `program` in PATH, /usr/sbin or /sbin; empty when missing.
std::string FindProgram(const std::string& program);

class DeviceServer {
 public:
  enum class Kind { Ser2netRfc2217, SocatRawTcp };

  DeviceServer(Kind kind, std::string device) : kind_(kind), device_(std::move(device)) {}
  ~DeviceServer();
  DeviceServer(const DeviceServer&) = delete;
  DeviceServer& operator=(const DeviceServer&) = delete;

  // Why this kind of server cannot run here (its program is missing); empty when it can.
  std::string Missing() const;
  // Starts on `port` (a free one when 0) and waits until it listens.
  // Returns what went wrong, or an empty text; a server that did not come up
  // is ended all the same.
  std::string Start(uint16_t port = 0);
  // Waits until the server holds no connection any more: socat serves each
  // connection from a child that holds the line open, and a child still going
  // when the next connection starts would read that one's replies too;
  // ser2net resets a new connection while it still closes the last. False
  // when one is left after `bound`.
  bool WaitUntilNoConnection(std::chrono::milliseconds bound) const;
  // SIGTERM, and SIGKILL after a grace period.
  void Stop();
  // SIGKILL at once: a server that dies mid-poll.
  void Kill();

  uint16_t Port() const { return port_; }
  // "rfc2217://127.0.0.1:PORT" or "tcp://127.0.0.1:PORT".
  std::string Url() const;

 private:
  std::vector<std::string> Command() const;
  std::string WriteSer2netConfig() const;

  Kind kind_;
  std::string device_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
  bool exited_ = false;  // the leader has ended and was reaped; its group may live on
  std::string dir_;
};

}  // namespace test_network
