// The Win32 backend on a pair of COM ports joined back to back: under wine the
// two ends of a socat pair of pseudo terminals, linked as dosdevices by
// scripts/windows.sh, which names them in TOLVANE_TEST_COM_PAIR ("COM8,COM9");
// on Windows any null-modem pair (com0com's, two adapters wired together).
#include "serial/win32_backend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/hang_guard.h"

namespace serial {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// Both ends are configured alike in SetUp, since two ends at different settings would not agree on
// the bytes. The closed-port test passes the same settings, so nothing but the closed port can
// make its Configure fail.
const LineSettings k9600{9600, Parity::None, 8, 2};

struct Pair {
  std::string a, b;
};

// Splits at the first comma and wants text on both sides: "COM8,COM9" gives COM8 and COM9, while
// "COM8," has its comma at 4 and a size of 5, so 4 + 1 == 5 yields nullopt. An unset variable is
// read as empty text, because a std::string must not be built from a null pointer.
std::optional<Pair> PairFromEnvironment() {
  const char* value = std::getenv("TOLVANE_TEST_COM_PAIR");
  const std::string text = value != nullptr ? value : "";
  const size_t comma = text.find(',');
  if (comma == std::string::npos || comma == 0 || comma + 1 == text.size()) return std::nullopt;
  return Pair{text.substr(0, comma), text.substr(comma + 1)};
}

// Reads until `want` bytes came or the hang guard passed, waiting in between.
Bytes ReadFor(Backend& port, size_t want) {
  Bytes got;
  const auto giveUp = Steady::now() + test_support::kHangGuard;
  while (got.size() < want && Steady::now() < giveUp) {
    uint8_t chunk[512];
    size_t n = 0;
    // A failed read ends the loop with what came so far, so the caller's comparison shows the
    // missing bytes.
    if (port.Read(chunk, n)) break;
    got.insert(got.end(), chunk, chunk + n);
    // The short wait only paces the loop, and its result is not needed: after 100 ms at most the
    // deadline is looked at again. A chunk may hold more than was still wanted, and such extra
    // bytes stay in the result and fail an exact comparison.
    if (got.size() < want) port.WaitReadableFor(100ms);
  }
  return got;
}

class Win32BackendPair : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::optional<Pair> pair = PairFromEnvironment();
    // Skipping inside SetUp also keeps the test body from running, so no test here touches a port
    // that was not opened.
    if (!pair)
      GTEST_SKIP() << "TOLVANE_TEST_COM_PAIR names no pair of joined COM ports "
                      "(scripts/windows.sh links one under wine)";
    names_ = *pair;
    // The list holds pointers so that the loop opens the fixture's own backends, not copies of
    // them.
    for (auto [port, name] : {std::pair{&a_, names_.a}, std::pair{&b_, names_.b}}) {
      const Error e = port->Open(name);
      ASSERT_FALSE(e) << e.Text();
      ASSERT_FALSE(port->Configure(k9600));
      // Bytes left on the line by an earlier test would otherwise come ahead of this test's own.
      ASSERT_FALSE(port->DiscardInput());
    }
  }

  Pair names_;
  Win32Backend a_;
  Win32Backend b_;
};

TEST_F(Win32BackendPair, EveryByteValueCrossesAsItWas) {
  Bytes all(256);
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i);
  ASSERT_FALSE(a_.Write(all));
  EXPECT_EQ(ReadFor(b_, all.size()), all) << "XON, XOFF, 0x1A and 0xFF included";
}

TEST_F(Win32BackendPair, TheWaitWakesOnTheFirstByteAndReadTakesWhatCame) {
  // The delay lets the wait below start on an empty line, so that it is an arriving byte that
  // wakes it.
  std::thread sender([&] {
    std::this_thread::sleep_for(50ms);
    (void)a_.Write(Bytes{0x01, 0x04, 0x08, 0x00, 0x11, 0x13, 0x1A, 0xFF});
  });
  const auto start = Steady::now();
  const WaitResult r = b_.WaitReadableFor(5s);
  const auto took = Steady::now() - start;
  // Joined before the checks, as destroying a std::thread that is still joinable ends the program.
  sender.join();
  EXPECT_EQ(r, WaitResult::Readable);
  EXPECT_LT(took, 1s) << "woke on the byte, not at the deadline";
  // All eight are expected in order, so a byte the wait took from the line must be handed out
  // first by the next Read.
  EXPECT_EQ(ReadFor(b_, 8), (Bytes{0x01, 0x04, 0x08, 0x00, 0x11, 0x13, 0x1A, 0xFF}));
}

TEST_F(Win32BackendPair, AQuietLineTimesOutAtTheDeadline) {
  const auto start = Steady::now();
  EXPECT_EQ(b_.WaitReadableFor(150ms), WaitResult::TimedOut);
  const auto took = Steady::now() - start;
  EXPECT_GE(took, 150ms);
  EXPECT_LT(took, 1s);
  // Starts at 1 so that the check below proves Read itself set it to 0; an empty line is a success
  // with no bytes, not an error.
  size_t n = 1;
  uint8_t byte = 0;
  EXPECT_FALSE(b_.Read(std::span(&byte, 1), n));
  EXPECT_EQ(n, 0u) << "the wait that ended read nothing";
}

TEST_F(Win32BackendPair, ACancelEndsTheWaitAtOnceAndThePortStaysUsable) {
  CancelFlag cancel;
  std::thread canceller([&] {
    std::this_thread::sleep_for(100ms);
    cancel.Cancel();
  });
  const auto start = Steady::now();
  const WaitResult r = b_.WaitReadableFor(5s, &cancel);
  const auto took = Steady::now() - start;
  canceller.join();
  EXPECT_EQ(r, WaitResult::Cancelled);
  EXPECT_LT(took, 1s);
  cancel.Reset();
  // Had the cancelled wait left a read pending, it could swallow 0x42, and ReadFor would not
  // return both bytes.
  ASSERT_FALSE(a_.Write(Bytes{0x42, 0x43}));
  EXPECT_EQ(ReadFor(b_, 2), (Bytes{0x42, 0x43}));
}

TEST_F(Win32BackendPair, BytesAlreadyThereMakeTheWaitReturnAtOnce) {
  ASSERT_FALSE(a_.Write(Bytes{0x10, 0x20, 0x30}));
  ASSERT_EQ(b_.WaitReadableFor(test_support::kHangGuard), WaitResult::Readable);
  std::this_thread::sleep_for(50ms);  // the other two have come as well
  const auto start = Steady::now();
  EXPECT_EQ(b_.WaitReadableFor(0ms), WaitResult::Readable) << "the byte the first wait took";
  EXPECT_LT(Steady::now() - start, 50ms);
  EXPECT_EQ(ReadFor(b_, 3), (Bytes{0x10, 0x20, 0x30}));
}

TEST_F(Win32BackendPair, DiscardInputDropsWhatCameAndWhatTheWaitTook) {
  ASSERT_FALSE(a_.Write(Bytes{1, 2, 3}));
  ASSERT_EQ(b_.WaitReadableFor(test_support::kHangGuard), WaitResult::Readable);
  std::this_thread::sleep_for(50ms);
  // By now the wait may hold the 1 while 2 and 3 sit in the driver's queue. Both places must be
  // emptied, or the next wait reports Readable and the last read does not give the 4 alone.
  ASSERT_FALSE(b_.DiscardInput());
  EXPECT_EQ(b_.WaitReadableFor(50ms), WaitResult::TimedOut);
  ASSERT_FALSE(a_.Write(Bytes{4}));
  EXPECT_EQ(ReadFor(b_, 1), (Bytes{4}));
}

// Wine accepts 14400 and runs the line at 38400 (GetCommState reads back
// 38400), and a Windows driver may do the same: that is refused, never
// followed, and the line keeps the rate it had.
TEST_F(Win32BackendPair, ARateTheDriverRunsAsAnotherIsRefused) {
  const Error e = a_.Configure({14400, Parity::None, 8, 2});
  if (!e) GTEST_SKIP() << "this driver runs 14400 as asked: nothing to refuse";
  EXPECT_EQ(e.kind, ErrorKind::SettingsRefused);
  EXPECT_NE(e.Text().find("settings refused: the device runs 14400 baud as "), std::string::npos)
      << e.Text();
  // The other end still runs at the 9600 from SetUp, so a byte that arrives intact shows the
  // refused Configure did not leave this end at another rate.
  ASSERT_FALSE(a_.Write(Bytes{0x55}));
  EXPECT_EQ(ReadFor(b_, 1), (Bytes{0x55}));
}

TEST_F(Win32BackendPair, ASecondOpenIsRefusedAsInUse) {
  Win32Backend second;
  // SetUp already holds this port through a_, which stays open during the try.
  const Error e = second.Open(names_.a);
  if (!e) GTEST_SKIP() << "wine lets a second program open a port another one holds";
  EXPECT_EQ(e.kind, ErrorKind::Busy);
  EXPECT_NE(e.Text().find("port in use by another program"), std::string::npos) << e.Text();
}

TEST(Win32Backend, APortThatIsNotThereIsNotFound) {
  Win32Backend port;
  const Error e = port.Open("COM250");
  EXPECT_EQ(e.kind, ErrorKind::NotFound) << e.Text();
  // Only the start is compared, because the system's own words follow and depend on its language.
  EXPECT_EQ(e.Text().rfind("COM250: no such device: ", 0), 0u) << e.Text();
  EXPECT_FALSE(port.IsOpen());
}

TEST(Win32Backend, ADeviceThatIsNoSerialPortIsRefused) {
  Win32Backend port;
  const Error e = port.Open("\\\\.\\NUL");
  EXPECT_EQ(e.kind, ErrorKind::SettingsRefused) << e.Text();
  EXPECT_EQ(e.Text(), "\\\\.\\NUL: settings refused: not a serial device");
  EXPECT_FALSE(port.IsOpen());
}

TEST(Win32Backend, AClosedPortSaysSo) {
  Win32Backend port;
  uint8_t byte = 0;
  size_t n = 0;
  EXPECT_EQ(port.Write(Bytes{1}).kind, ErrorKind::NotOpen);
  EXPECT_EQ(port.Read(std::span(&byte, 1), n).kind, ErrorKind::NotOpen);
  EXPECT_EQ(port.Configure(k9600).kind, ErrorKind::NotOpen);
  // The wait returns no Error, so HungUp is how it tells a closed port from a quiet line, which
  // would give TimedOut.
  EXPECT_EQ(port.WaitReadableFor(10ms), WaitResult::HungUp);
}

}  // namespace
}  // namespace serial
