// TcpConnection's part that is the same on every system: what each outcome of
// the system calls means, and the words the operator reads for it.
#include "serial/tcp_connection.h"

#include <string>

namespace serial {
namespace {

using Steady = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// A host containing a colon is bracketed so that the port stays distinct: host a:b with port 502
// gives [a:b]:502.
std::string HostPort(const NetAddress& a) {
  return (a.host.find(':') != std::string::npos ? "[" + a.host + "]" : a.host) + ":" +
         std::to_string(a.port);
}

text::Words ServerClosed() {
  return TOLVANE_WORDS("port error", "the server closed the connection");
}

}  // namespace

Error TcpConnection::Connect(const NetAddress& address, const std::string& device,
                             const CancelFlag* cancel, milliseconds bound) {
  // Open overwrites fd_, so an earlier socket must be closed first or it would leak.
  Close();
  // One deadline covers the look-up and every address tried: with a bound of 3000 ms, a look-up of
  // 1000 ms leaves 2000 ms for connecting.
  const Opened opened = Open(address, Steady::now() + bound, cancel);
  switch (opened.how) {
    case Reached::Connected:
      lost_ = false;
      device_ = device;
      return {};
    case Reached::Cancelled:
      return MakeError(ErrorKind::Cancelled, device,
                       TOLVANE_WORDS("port error", "connecting was cancelled"));
    case Reached::NoAddressInTime:
      return MakeError(ErrorKind::Timeout, device,
                       TOLVANE_WORDS("port error", "no address for %1 within %2 ms")
                           .Arg(address.host)
                           .Arg(std::to_string(bound.count())));
    case Reached::NoSuchHost:
      return MakeError(ErrorKind::NotFound, device, text::Joined(address.host, opened.why));
    case Reached::NoAnswerInTime:
      return MakeError(ErrorKind::Timeout, device,
                       TOLVANE_WORDS("port error", "no answer from %1 within %2 ms")
                           .Arg(HostPort(address))
                           .Arg(std::to_string(bound.count())));
    case Reached::Failed:
      break;
  }
  return MakeError(ErrorKind::Io, device, opened.why);
}

Error TcpConnection::Usable() const {
  if (fd_ == -1)
    return MakeError(ErrorKind::NotOpen, device_,
                     TOLVANE_WORDS("port error", "the port is closed"));
  if (lost_) return MakeError(ErrorKind::DeviceLost, device_, lostWhy_);
  return {};
}

// Leaves the socket open, so IsOpen stays true; Usable repeats these words until Close clears
// them. The words are copied into lostWhy_ before the move into the error.
Error TcpConnection::Lost(text::Words why) {
  lost_ = true;
  lostWhy_ = why;
  return MakeError(ErrorKind::DeviceLost, device_, std::move(why));
}

Error TcpConnection::Send(std::span<const uint8_t> bytes, nanoseconds bound) {
  if (Error e = Usable()) return e;
  const auto deadline = Steady::now() + bound;
  size_t done = 0;
  while (done < bytes.size()) {
    Step step = SendSome(bytes.subspan(done));
    if (step.kind == Step::Moved) {
      done += step.moved;
      continue;
    }
    // The wait's outcome replaces the send's: Moved now means writable again, with nothing
    // counted, and the loop retries; WouldBlock now means the deadline passed.
    if (step.kind == Step::WouldBlock) step = AwaitWritable(deadline);
    switch (step.kind) {
      case Step::Moved:
        break;
      case Step::WouldBlock:
        // A timeout does not mark the connection lost. Bytes already taken stay sent: after 300 of
        // 512, repeating the whole buffer would send those 300 twice.
        return MakeError(ErrorKind::Timeout, device_,
                         TOLVANE_WORDS("port error", "the server took %1 of %2 bytes in time")
                             .Arg(std::to_string(done))
                             .Arg(std::to_string(bytes.size())));
      case Step::Closed:
        return Lost(ServerClosed());
      case Step::Failed:
        return Lost(std::move(step.why));
    }
  }
  return {};
}

Error TcpConnection::Receive(std::span<uint8_t> buffer, size_t& got) {
  got = 0;
  if (Error e = Usable()) return e;
  // A receive into an empty buffer can return 0, which ReceiveSome reads as the server closing;
  // returning here keeps a live connection from being marked lost.
  if (buffer.empty()) return {};
  Step step = ReceiveSome(buffer);
  switch (step.kind) {
    case Step::Moved:
      got = step.moved;
      return {};
    // Nothing waiting is success with got at 0, so callers must look at got as well as the error.
    case Step::WouldBlock:
      return {};
    case Step::Closed:
      return Lost(ServerClosed());
    case Step::Failed:
      break;
  }
  return Lost(std::move(step.why));
}

}  // namespace serial
