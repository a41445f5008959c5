/*
 * Times an exchange with as little code around it as possible: Run() writes the request, then
 * alternates poll() and read() until the expected number of bytes is in, and checks the CRC last.
 * OpenRawLine() prepares the descriptor for this client and for the calls floor client, and each
 * of them closes its own.
 */
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bench/client.h"
#include "modbus/crc.h"
#include "serial/termios2_line.h"

namespace bench {
namespace {

// Applies to each poll() anew, so it bounds the gap between arrivals and not the whole reply.
constexpr int kReplyWaitMs = 1000;

class PollFloorClient : public Client {
 public:
  ~PollFloorClient() override { Close(); }
  const char* Name() const override { return "poll floor"; }

  std::string Open(const std::string& device, uint32_t baud) override {
    Close();
    std::string why;
    fd_ = OpenRawLine(device, baud, why);
    if (fd_ < 0) return why;
    return {};
  }

  void Close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  bool Run(const Transaction& t) override {
    const std::vector<uint8_t> request = RequestFrame(t);
    if (::write(fd_, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
      return Failed("short write");
    // The length follows from the request, so the loop needn't parse what arrives.
    std::vector<uint8_t> reply(ReplyLength(t));
    for (size_t got = 0; got < reply.size();) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, kReplyWaitMs) <= 0) return Failed("no reply");
      const ssize_t n = ::read(fd_, reply.data() + got, reply.size() - got);
      // A read that finds nothing leaves the count alone and goes back to poll().
      if (n > 0) got += static_cast<size_t>(n);
    }
    modbus::CrcRegister crc;
    if (!modbus::FrameChecksumMatches(crc, reply, reply.size())) return Failed("bad checksum");
    return true;
  }

  std::string LastError() const override { return error_; }

 private:
  bool Failed(const char* why) {
    error_ = why;
    return false;
  }

  int fd_ = -1;
  std::string error_;
};

}  // namespace

int OpenRawLine(const std::string& device, uint32_t baud, std::string& why) {
  // O_NONBLOCK matters to the calls floor client, whose look for stale bytes would otherwise block
  // on a quiet line. O_NOCTTY keeps the port from becoming the controlling terminal.
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = device + ": " + std::strerror(errno);
    return -1;
  }
  serial::LineSettings line;
  line.baud = baud;
  line.stopBits = 2;
  // The error code comes back as the result, 0 for success, so errno isn't consulted.
  if (const int err = serial::ApplyTermios2(fd, line)) {
    why = device + ": " + std::strerror(err);
    ::close(fd);
    return -1;
  }
  return fd;
}

std::unique_ptr<Client> MakePollFloorClient() {
  return std::make_unique<PollFloorClient>();
}

}  // namespace bench
