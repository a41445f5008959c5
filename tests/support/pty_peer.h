// The test's end of a pseudo terminal: reads and writes on its master side
// (non-blocking, as serial::PseudoTerminal opens it), bounded by a guard so
// that a fault shows as a failure instead of a hang.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <vector>

namespace test_support {

// Generous: only there so that a fault shows as a failure instead of a hang.
inline constexpr std::chrono::milliseconds kPeerHangGuard{5000};

namespace pty_peer_detail {

inline int MsLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 100));
}

}  // namespace pty_peer_detail

// Exactly `want` bytes, or what came before the guard passed; never reads
// past `want`, so the next frame stays for the next call.
inline std::vector<uint8_t> ReadPeer(int fd, size_t want,
                                     std::chrono::milliseconds guard = kPeerHangGuard) {
  std::vector<uint8_t> got;
  const auto deadline = std::chrono::steady_clock::now() + guard;
  while (got.size() < want && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, pty_peer_detail::MsLeft(deadline)) <= 0) continue;
    uint8_t chunk[512];
    const ssize_t n = read(fd, chunk, std::min(sizeof chunk, want - got.size()));
    if (n > 0) got.insert(got.end(), chunk, chunk + n);
  }
  return got;
}

// All of `bytes`, waiting in poll() while the line is full. False when the
// guard passed first or the write failed for another reason.
inline bool WritePeer(int fd, const std::vector<uint8_t>& bytes,
                      std::chrono::milliseconds guard = kPeerHangGuard) {
  size_t done = 0;
  const auto deadline = std::chrono::steady_clock::now() + guard;
  while (done < bytes.size() && std::chrono::steady_clock::now() < deadline) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      return false;
    } else {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, pty_peer_detail::MsLeft(deadline));
    }
  }
  return done == bytes.size();
}

// Bytes wait to be read on `fd` right now.
inline bool PeerPending(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

}  // namespace test_support
