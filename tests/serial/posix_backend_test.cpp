// The POSIX backend against a pseudo terminal whose master side the test holds,
// and the port control's wait for the line's silence, which needs real time.
#include "serial/posix_backend.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "serial/port_control.h"
#include "serial/pseudo_terminal.h"
#include "serial/termios2_line.h"
#include "tests/support/hang_guard.h"
#include "tests/support/pty_peer.h"

namespace serial {
namespace {

using Steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

using test_support::kHangGuard;

std::vector<uint8_t> AllByteValues() {
  std::vector<uint8_t> bytes(256);
  std::iota(bytes.begin(), bytes.end(), 0);
  return bytes;
}

using test_support::PeerPending;
using test_support::ReadPeer;
using test_support::WritePeer;

// A terminal as the kernel hands out a new one: echo, line editing, signals,
// CR/LF translation.
void MakeCooked(int fd) {
  termios t{};
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  t.c_iflag |= ICRNL | IXON;
  t.c_oflag |= OPOST | ONLCR;
  t.c_lflag |= ECHO | ICANON | ISIG | IEXTEN;
  ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
}

class PosixBackendTest : public testing::Test {
 protected:
  void SetUp() override {
    const Error made = pty_.Open();
    ASSERT_FALSE(made) << made.Text();
    const Error opened = backend_.Open(pty_.SlavePath());
    ASSERT_FALSE(opened) << opened.Text();
  }

  std::vector<uint8_t> ReadBackend(size_t want) {
    std::vector<uint8_t> got;
    const auto deadline = Steady::now() + kHangGuard;
    while (got.size() < want && Steady::now() < deadline) {
      uint8_t chunk[512];
      size_t n = 0;
      const Error e = backend_.Read(chunk, n);
      EXPECT_FALSE(e) << e.Text();
      if (e) break;
      got.insert(got.end(), chunk, chunk + n);
      if (n == 0) backend_.WaitReadableFor(100ms);
    }
    return got;
  }

  PseudoTerminal pty_;
  PosixBackend backend_;
};

const LineSettings k8N2{19200, Parity::None, 8, 2};

class PosixBackendRateTest : public PosixBackendTest,
                             public testing::WithParamInterface<uint32_t> {};

TEST_P(PosixBackendRateTest, LineRunsTheRateWith8N2) {
  const LineSettings wanted{GetParam(), Parity::None, 8, 2};
  const Error e = backend_.Configure(wanted);
  ASSERT_FALSE(e) << e.Text();
  LineSettings seen;
  ASSERT_FALSE(pty_.ReadSettings(seen));
  EXPECT_EQ(seen.baud, wanted.baud);
  EXPECT_EQ(seen.dataBits, 8);
  EXPECT_EQ(seen.stopBits, 2);
  EXPECT_EQ(seen.parity, Parity::None);
}

INSTANTIATE_TEST_SUITE_P(EveryListedRateAndATypedOne, PosixBackendRateTest,
                         testing::Values(38400u, 28800u, 19200u, 14400u, 9600u, 4800u, 57600u));

// A pseudo terminal always runs 8 data bits without parity; asking for
// other framing must not silently give 8N1.
TEST_F(PosixBackendTest, FramingTheDeviceDoesNotKeepIsRefusedAndTheLineStaysAsItWas) {
  ASSERT_FALSE(backend_.Configure(k8N2));
  const Error e = backend_.Configure({9600, Parity::Even, 7, 1});
  EXPECT_EQ(e.kind, ErrorKind::SettingsRefused) << e.Text();
  EXPECT_NE(e.Text().find("9600 baud, 7 data bits, even parity, 1 stop bit"), std::string::npos)
      << e.Text();
  LineSettings seen;
  ASSERT_FALSE(pty_.ReadSettings(seen));
  EXPECT_EQ(seen, k8N2);
}

// Every flag, control character and rate, not only rate and framing.
TEST_F(PosixBackendTest, ClosingPutsBackTheWholeStateTheTerminalHadBefore) {
  backend_.Close();
  const LineSettings before{57600, Parity::None, 8, 1};
  ASSERT_EQ(ApplyTermios2(pty_.MasterFd(), before), 0);
  ASSERT_NO_FATAL_FAILURE(MakeCooked(pty_.MasterFd()));
  SavedTermios2 found;
  ASSERT_EQ(SaveTermios2(pty_.MasterFd(), found), 0);
  ASSERT_FALSE(backend_.Open(pty_.SlavePath()));
  ASSERT_FALSE(backend_.Configure(k8N2));
  LineSettings seen;
  ASSERT_FALSE(pty_.ReadSettings(seen));
  ASSERT_EQ(seen, k8N2);
  backend_.Close();
  SavedTermios2 left;
  ASSERT_EQ(SaveTermios2(pty_.MasterFd(), left), 0);
  EXPECT_EQ(std::memcmp(found.bytes, left.bytes, sizeof found.bytes), 0);
}

// Raw from the open on, before any Configure: a byte that arrives is neither
// echoed nor translated nor held back for a line's end.
TEST_F(PosixBackendTest, OpenPutsACookedTerminalInRawModeAtOnce) {
  backend_.Close();
  ASSERT_NO_FATAL_FAILURE(MakeCooked(pty_.MasterFd()));
  ASSERT_FALSE(backend_.Open(pty_.SlavePath()));
  const std::vector<uint8_t> bytes = {'A', '\r', 'B', 0x03};  // 0x03: Ctrl-C, no signal
  ASSERT_TRUE(WritePeer(pty_.MasterFd(), bytes));
  EXPECT_EQ(ReadBackend(bytes.size()), bytes);
  EXPECT_FALSE(PeerPending(pty_.MasterFd())) << "the line echoed what it received";
}

TEST_F(PosixBackendTest, EveryByteValuePassesBothWaysUnchanged) {
  ASSERT_FALSE(backend_.Configure(k8N2));
  const std::vector<uint8_t> bytes = AllByteValues();

  ASSERT_FALSE(backend_.Write(bytes));
  EXPECT_EQ(ReadPeer(pty_.MasterFd(), bytes.size()), bytes);

  ASSERT_TRUE(WritePeer(pty_.MasterFd(), bytes));
  EXPECT_EQ(ReadBackend(bytes.size()), bytes);
  EXPECT_FALSE(PeerPending(pty_.MasterFd())) << "the line echoed what it received";
}

TEST_F(PosixBackendTest, PseudoTerminalWithoutModemLinesTakesDtrAndRts) {
  EXPECT_FALSE(backend_.SetDtr(true));
  EXPECT_FALSE(backend_.SetRts(true));
  EXPECT_FALSE(backend_.SetDtr(false));
  EXPECT_FALSE(backend_.SetRts(false));
}

TEST_F(PosixBackendTest, DiscardInputDropsOnlyWhatCameBefore) {
  ASSERT_TRUE(WritePeer(pty_.MasterFd(), {1, 2, 3}));
  backend_.WaitReadableFor(kHangGuard);
  ASSERT_FALSE(backend_.DiscardInput());
  ASSERT_TRUE(WritePeer(pty_.MasterFd(), {4}));
  EXPECT_EQ(ReadBackend(1), std::vector<uint8_t>{4});
}

TEST_F(PosixBackendTest, SecondOpenOfTheSameLineIsBusyUntilTheFirstCloses) {
  PosixBackend other;
  const Error e = other.Open(pty_.SlavePath());
  EXPECT_EQ(e.kind, ErrorKind::Busy) << e.Text();
  EXPECT_NE(e.Text().find("(pid " + std::to_string(getpid()) + ")"), std::string::npos) << e.Text();
  EXPECT_FALSE(other.IsOpen());

  backend_.Close();
  const Error again = other.Open(pty_.SlavePath());
  EXPECT_FALSE(again) << again.Text();
}

TEST(PosixBackendOpen, MissingDeviceIsNotFoundAndNamesThePath) {
  PosixBackend backend;
  const std::string path = "/dev/tolvane-test-no-such-device";
  const Error e = backend.Open(path);
  EXPECT_EQ(e.kind, ErrorKind::NotFound);
  EXPECT_NE(e.Text().find(path), std::string::npos) << e.Text();
  EXPECT_FALSE(backend.IsOpen());
}

TEST(PosixBackendOpen, RegularFileIsNotASerialDevice) {
  char path[] = "/tmp/tolvane-not-a-tty-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  PosixBackend backend;
  const Error e = backend.Open(path);
  unlink(path);
  EXPECT_EQ(e.kind, ErrorKind::SettingsRefused);
  EXPECT_NE(e.Text().find("not a serial device"), std::string::npos) << e.Text();
  EXPECT_FALSE(backend.IsOpen());
}

TEST_F(PosixBackendTest, AfterAHangUpEveryCallFailsAsLostUntilClosed) {
  pty_.HangUp();
  uint8_t buffer[16];
  size_t got = 99;
  EXPECT_EQ(backend_.Read(buffer, got).kind, ErrorKind::DeviceLost);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(backend_.Read(buffer, got).kind, ErrorKind::DeviceLost);
  EXPECT_EQ(backend_.Write(std::vector<uint8_t>{1}).kind, ErrorKind::DeviceLost);
  EXPECT_EQ(backend_.DiscardInput().kind, ErrorKind::DeviceLost);
  EXPECT_EQ(backend_.Configure(k8N2).kind, ErrorKind::DeviceLost);

  backend_.Close();
  EXPECT_EQ(backend_.Read(buffer, got).kind, ErrorKind::NotOpen);
}

TEST_F(PosixBackendTest, WriteAfterAHangUpFailsAsLost) {
  pty_.HangUp();
  EXPECT_EQ(backend_.Write(std::vector<uint8_t>{1, 2}).kind, ErrorKind::DeviceLost);
  uint8_t buffer[4];
  size_t got = 0;
  EXPECT_EQ(backend_.Read(buffer, got).kind, ErrorKind::DeviceLost);
}

TEST_F(PosixBackendTest, WaitReadableReturnsAtOnceForAWaitingByte) {
  ASSERT_TRUE(WritePeer(pty_.MasterFd(), {0x42}));
  const auto start = Steady::now();
  EXPECT_EQ(backend_.WaitReadableFor(kHangGuard), WaitResult::Readable);
  EXPECT_LT(Steady::now() - start, kHangGuard - 1s);
  EXPECT_EQ(ReadBackend(1), std::vector<uint8_t>{0x42});
}

TEST_F(PosixBackendTest, WaitReadableWakesWhenAByteArrives) {
  // The delay only makes the byte likely to come in during the wait; the
  // checks hold wherever it lands.
  std::thread peer([this] {
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(WritePeer(pty_.MasterFd(), {0x17}));
  });
  const auto start = Steady::now();
  EXPECT_EQ(backend_.WaitReadableFor(kHangGuard), WaitResult::Readable);
  const auto waited = Steady::now() - start;
  peer.join();
  EXPECT_LT(waited, kHangGuard - 1s);
  EXPECT_EQ(ReadBackend(1), std::vector<uint8_t>{0x17});
}

TEST_F(PosixBackendTest, WaitReadableOnASilentLineLastsItsTimeout) {
  const auto start = Steady::now();
  EXPECT_EQ(backend_.WaitReadableFor(100ms), WaitResult::TimedOut);
  EXPECT_GE(Steady::now() - start, 100ms);
}

// The cancel from another thread wakes the one wait at once, without any
// slices: far sooner than the wait's own bound.
TEST_F(PosixBackendTest, ACancelFromAnotherThreadEndsTheWaitAtOnce) {
  CancelFlag cancel;
  std::thread canceller([&] {
    std::this_thread::sleep_for(50ms);
    cancel.Cancel();
  });
  const auto start = Steady::now();
  EXPECT_EQ(backend_.WaitReadableFor(kHangGuard, &cancel), WaitResult::Cancelled);
  const auto waited = Steady::now() - start;
  canceller.join();
  EXPECT_LT(waited, kHangGuard - 1s);
  cancel.Reset();
  EXPECT_EQ(backend_.WaitReadableFor(20ms, &cancel), WaitResult::TimedOut)
      << "the reset cancel does not wake the next wait";
}

// The far end going away ends the wait; the read after it says the line is lost.
TEST_F(PosixBackendTest, AHangUpEndsTheWaitAndTheReadAfterItIsTheLoss) {
  std::thread peer([this] {
    std::this_thread::sleep_for(50ms);
    pty_.HangUp();
  });
  const WaitResult r = backend_.WaitReadableFor(kHangGuard);
  peer.join();
  EXPECT_TRUE(r == WaitResult::HungUp || r == WaitResult::Readable);
  uint8_t buffer[4];
  size_t got = 0;
  EXPECT_EQ(backend_.Read(buffer, got).kind, ErrorKind::DeviceLost);
}

// With nothing waiting a read takes nothing and is no error: the line is
// not taken for lost.
TEST_F(PosixBackendTest, AReadOfAnEmptyLineIsNoHangUp) {
  uint8_t buffer[4];
  size_t got = 9;
  EXPECT_FALSE(backend_.Read(buffer, got));
  EXPECT_EQ(got, 0u);
  ASSERT_TRUE(WritePeer(pty_.MasterFd(), {0x05}));
  EXPECT_EQ(ReadBackend(1), std::vector<uint8_t>{0x05});
}

// Nobody reads the master side, so the OS buffers fill up; the write must
// give up after the wire time plus a second instead of hanging.
TEST_F(PosixBackendTest, WriteThatTheOsCannotTakeTimesOut) {
  ASSERT_FALSE(backend_.Configure({4'000'000, Parity::None, 8, 2}));
  const std::vector<uint8_t> lots(256 * 1024, 0x55);
  const auto start = Steady::now();
  const Error e = backend_.Write(lots);
  const auto took = Steady::now() - start;
  EXPECT_EQ(e.kind, ErrorKind::Timeout) << e.Text();
  EXPECT_GE(took, 1s);
  EXPECT_LT(took, 1s + kHangGuard);
}

// Bytes that come while the port waits for the line's silence are taken in
// and start the silence again: the wait ends only once the line has been
// quiet that long after the last of them.
TEST(PortSilenceTest, BytesDuringTheSilenceStartItAgain) {
  PseudoTerminal pty;
  ASSERT_FALSE(pty.Open());
  SerialPortControl port(std::make_unique<PosixBackend>(), [&](int) { return pty.SlavePath(); });
  ASSERT_FALSE(port.SetSettings("300,N,8,2"));  // 128 ms: room for a thread's late start
  ASSERT_FALSE(port.SetPortOpen(true));
  LineSettings line;
  ASSERT_FALSE(ParseSettings(port.Settings(), line));
  ASSERT_TRUE(WritePeer(pty.MasterFd(), {0x01, 0x02}));
  const auto guard = Steady::now() + kHangGuard;
  while (port.InBufferCount() < 2 && Steady::now() < guard) {
  }
  const auto heard = Steady::now();
  std::thread late([&] {
    std::this_thread::sleep_for(20ms);
    WritePeer(pty.MasterFd(), {0x03});
  });

  port.AwaitSilence();
  const auto quiet = Steady::now();
  late.join();

  EXPECT_GE(quiet - heard, 20ms + InterFrameSilence(line));
  EXPECT_EQ(port.Peek(3), (std::vector<uint8_t>{0x01, 0x02, 0x03}));
}

// A late reply may be arriving just as the next request is due, after a
// wait that heard nothing: the one look before the flush finds its first
// bytes, and the port lets the rest of it come before it flushes, so that the
// reply goes whole and none of it is read as the next one's answer.
TEST(PortSilenceTest, AReplyFoundOnItsWayIsDroppedWholeBeforeTheNextRequest) {
  PseudoTerminal pty;
  ASSERT_FALSE(pty.Open());
  // Opened before the port takes the line for itself: it shows, without
  // reading, when the bytes have reached the port's side.
  const int watch = open(pty.SlavePath().c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
  ASSERT_GE(watch, 0);
  SerialPortControl port(std::make_unique<PosixBackend>(), [&](int) { return pty.SlavePath(); });
  ASSERT_FALSE(port.SetSettings("300,N,8,2"));  // 128 ms of silence
  ASSERT_FALSE(port.SetPortOpen(true));
  LineSettings line;
  ASSERT_FALSE(ParseSettings(port.Settings(), line));
  ASSERT_TRUE(WritePeer(pty.MasterFd(), {0x00, 0x24, 0xB6}));
  pollfd arrived{watch, POLLIN, 0};
  ASSERT_EQ(poll(&arrived, 1, 5000), 1);
  close(watch);
  const auto before = Steady::now();
  std::thread rest([&] {
    std::this_thread::sleep_for(20ms);
    WritePeer(pty.MasterFd(), {0x01, 0x02});
  });

  size_t dropped = 0;
  EXPECT_FALSE(port.ClearInBuffer(&dropped));
  const auto cleared = Steady::now();
  rest.join();

  EXPECT_GE(cleared - before, 20ms + InterFrameSilence(line));
  EXPECT_EQ(dropped, 5u);
  EXPECT_EQ(port.InBufferCount(), 0);
}

// At a rate far below the module's the silence would hold every request for
// seconds (3.85 s at 10 baud), with no cancel: it is cut to kLongestSilence.
TEST(PortSilenceTest, AVerySlowRateWaitsNoLongerThanTheLongestSilence) {
  PseudoTerminal pty;
  ASSERT_FALSE(pty.Open());
  SerialPortControl port(std::make_unique<PosixBackend>(), [&](int) { return pty.SlavePath(); });
  ASSERT_FALSE(port.SetSettings("10,N,8,2"));
  ASSERT_FALSE(port.SetPortOpen(true));
  ASSERT_TRUE(WritePeer(pty.MasterFd(), {0x01}));
  const auto guard = Steady::now() + kHangGuard;
  while (port.InBufferCount() < 1 && Steady::now() < guard) {
  }
  const auto heard = Steady::now();

  port.AwaitSilence();

  EXPECT_LT(Steady::now() - heard, 2s) << "far more than kLongestSilence + kSilenceLimit";
}

}  // namespace
}  // namespace serial
