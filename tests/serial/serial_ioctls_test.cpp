// RS-485 and low latency on a terminal device: the options onto the
// kernel's values and back (a table), the backend over a pseudo terminal
// with the ioctls behind its seam (the driver's read-back, its refusals, the
// mode put back on close), and a real pseudo terminal, whose driver has no
// RS-485 mode: refused at the open, nothing sent.
#include "serial/serial_ioctls.h"

#include <gtest/gtest.h>
#include <linux/serial.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "serial/line_backend.h"
#include "serial/link.h"
#include "serial/posix_backend.h"
#include "serial/pseudo_terminal.h"
#include "tests/support/pty_peer.h"

namespace serial {
namespace {

// One row: the options and the three kernel fields they must become. The options read, in order:
// enabled, RTS high while sending, RTS high after sending, delay before, delay after, receiver on
// while sending.
struct MappingCase {
  const char* what;
  Rs485Settings options;
  __u32 flags;
  __u32 before;
  __u32 after;
};

TEST(Rs485Mapping, OptionsToTheKernelsValuesAndBack) {
  constexpr __u32 kOn = SER_RS485_ENABLED;
  const MappingCase cases[] = {
      {"off", {false, false, false, 0, 0, false}, 0, 0, 0},
      {"RTS high while sending",
       {true, true, false, 0, 0, false},
       kOn | SER_RS485_RTS_ON_SEND,
       0,
       0},
      {"RTS high after sending",
       {true, false, true, 0, 0, false},
       kOn | SER_RS485_RTS_AFTER_SEND,
       0,
       0},
      {"delays", {true, true, false, 2, 100, false}, kOn | SER_RS485_RTS_ON_SEND, 2, 100},
      {"receiver on while sending",
       {true, true, false, 0, 1, true},
       kOn | SER_RS485_RTS_ON_SEND | SER_RS485_RX_DURING_TX,
       0,
       1},
  };
  for (const MappingCase& c : cases) {
    const serial_rs485 k = KernelRs485(c.options);
    EXPECT_EQ(k.flags, c.flags) << c.what;
    EXPECT_EQ(k.delay_rts_before_send, c.before) << c.what;
    EXPECT_EQ(k.delay_rts_after_send, c.after) << c.what;
    // The way back must give the same options, so the mapping loses nothing that these rows set.
    EXPECT_EQ(FromKernelRs485(k), c.options) << c.what;
  }
}

TEST(Rs485Mapping, BusTerminationStaysAsTheBoardSetItAndAddressingGoes) {
  // What the board had before. Termination has no counterpart in the options, so it must be
  // carried over from here; the addressing flag must be cleared.
  serial_rs485 board{};
  board.flags = SER_RS485_TERMINATE_BUS | SER_RS485_ADDRB | SER_RS485_ENABLED;
  const serial_rs485 k = KernelRs485({true, true, false, 0, 0, false}, board);
  EXPECT_EQ(k.flags, SER_RS485_TERMINATE_BUS | SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND);
}

// A driver as the test says: its RS-485 mode and flags, or none (ENOTTY),
// and what it makes of a request (a delay it caps).
struct ScriptedDriver : SerialIoctls {
  std::optional<serial_rs485> rs485;  // none: no RS-485 mode
  __u32 capDelayAt = 1000;
  int setRs485Error = 0;
  std::optional<serial_struct> serial;  // none: no serial flags
  int setSerialError = 0;
  std::vector<serial_rs485> rs485Writes;
  std::vector<serial_struct> serialWrites;

  // Like the other three calls, returns 0 or an errno value directly, so a test can script a
  // failure without setting errno.
  int GetRs485(int, serial_rs485& k) override {
    if (!rs485) return ENOTTY;
    k = *rs485;
    return 0;
  }
  // Records the request as it was made and only then caps the delays, in the caller's struct and
  // in the stored state. With a cap of 50, a delay of 80 is recorded as 80 and read back as 50. A
  // refused request leaves no record and no change.
  int SetRs485(int, serial_rs485& k) override {
    if (!rs485) return ENOTTY;
    if (setRs485Error) return setRs485Error;
    rs485Writes.push_back(k);
    k.delay_rts_before_send = std::min(k.delay_rts_before_send, capDelayAt);
    k.delay_rts_after_send = std::min(k.delay_rts_after_send, capDelayAt);
    rs485 = k;
    return 0;
  }
  int GetSerial(int, serial_struct& s) override {
    if (!serial) return ENOTTY;
    s = *serial;
    return 0;
  }
  // The struct is const here: unlike the RS-485 call, this one cannot hand back an altered value,
  // and a later GetSerial shows what was stored.
  int SetSerial(int, const serial_struct& s) override {
    if (!serial) return ENOTTY;
    if (setSerialError) return setSerialError;
    serialWrites.push_back(s);
    serial = s;
    return 0;
  }
};

class DriverModesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(pty_.Open());
    // Gives the driver an RS-485 mode that is switched off. The serial flags stay absent until a
    // test sets them.
    driver_->rs485 = serial_rs485{};
    ASSERT_FALSE(backend_.Open(pty_.SlavePath()));
  }
  PseudoTerminal pty_;
  // Shared with the backend, so a test can change the driver's answers and look at its writes
  // while the port is open. It must be declared above backend_, which is built from it.
  std::shared_ptr<ScriptedDriver> driver_ = std::make_shared<ScriptedDriver>();
  PosixBackend backend_{driver_};
};

TEST_F(DriverModesTest, RS485IsReadBackAsTheDriverTookItAndPutBackOnClose) {
  // Set after the port was opened, so the backend has to read the driver's state when the mode is
  // asked for to keep this flag and to restore it later.
  driver_->rs485->flags = SER_RS485_TERMINATE_BUS;
  driver_->capDelayAt = 50;
  Rs485Settings applied;
  ASSERT_FALSE(backend_.SetRs485({true, false, true, 2, 80, false}, applied));
  // The delay of 2 is under the cap and stays; 80 comes back as 50, and `applied` must say what
  // the driver runs rather than what was asked.
  EXPECT_EQ(applied, (Rs485Settings{true, false, true, 2, 50, false})) << "the driver capped it";
  ASSERT_EQ(driver_->rs485Writes.size(), 1u);
  EXPECT_EQ(driver_->rs485Writes[0].flags,
            SER_RS485_ENABLED | SER_RS485_RTS_AFTER_SEND | SER_RS485_TERMINATE_BUS);
  backend_.Close();
  // One write for the request and one for the close, which restores the earlier flags.
  ASSERT_EQ(driver_->rs485Writes.size(), 2u);
  EXPECT_EQ(driver_->rs485Writes[1].flags, __u32{SER_RS485_TERMINATE_BUS}) << "as it was";
}

TEST_F(DriverModesTest, RS485NotAskedForLeavesTheDriverAlone) {
  driver_->rs485->flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;  // set at boot
  Rs485Settings applied;
  // Default options do not ask for RS-485, so the state is read and reported but not written.
  ASSERT_FALSE(backend_.SetRs485({}, applied));
  EXPECT_TRUE(applied.enabled) << "said as the driver runs it";
  backend_.Close();
  // Checked after the close as well: with nothing changed there is nothing to put back, and a
  // write would disturb a mode set by someone else.
  EXPECT_TRUE(driver_->rs485Writes.empty());
}

TEST_F(DriverModesTest, ADriverRefusalOrAModeItDropsIsARefusal) {
  Rs485Settings applied;
  driver_->setRs485Error = EINVAL;
  Error e = backend_.SetRs485({true, true, false, 0, 0, false}, applied);
  EXPECT_EQ(e.kind, ErrorKind::SettingsRefused);
  EXPECT_NE(e.osMessage.find("refused by the driver: Invalid argument"), std::string::npos)
      << e.osMessage;
  // From here the driver answers ENOTTY, which must give advice on the adapter instead of the bare
  // system error.
  driver_->rs485.reset();
  e = backend_.SetRs485({true, true, false, 0, 0, false}, applied);
  EXPECT_NE(e.osMessage.find("no kernel RS-485 mode"), std::string::npos) << e.osMessage;
  EXPECT_NE(e.osMessage.find("automatic direction control"), std::string::npos) << e.osMessage;
}

TEST_F(DriverModesTest, LowLatencyChangesOnlyItsFlagAndIsPutBackOnClose) {
  driver_->serial = serial_struct{};
  // A flag that has nothing to do with latency. It must be in both writes below, with
  // ASYNC_LOW_LATENCY added in the first and gone again in the second.
  driver_->serial->flags = ASYNC_SKIP_TEST;
  bool on = false;
  ASSERT_FALSE(backend_.SetLowLatency(true, on));
  EXPECT_TRUE(on);
  ASSERT_EQ(driver_->serialWrites.size(), 1u);
  EXPECT_EQ(driver_->serialWrites[0].flags, __u32{ASYNC_SKIP_TEST | ASYNC_LOW_LATENCY});
  backend_.Close();
  ASSERT_EQ(driver_->serialWrites.size(), 2u);
  EXPECT_EQ(driver_->serialWrites[1].flags, __u32{ASYNC_SKIP_TEST});
}

TEST_F(DriverModesTest, LowLatencyOnlyRootMaySetNamesTheUdevRule) {
  driver_->serial = serial_struct{};
  driver_->setSerialError = EPERM;
  // Starts as true so that the check below proves the failed call reset it.
  bool on = true;
  const Error e = backend_.SetLowLatency(true, on);
  EXPECT_FALSE(on);
  EXPECT_NE(e.osMessage.find("only root may set it"), std::string::npos) << e.osMessage;
  EXPECT_NE(e.osMessage.find("udev rule"), std::string::npos) << e.osMessage;
}

// The real driver of a pseudo terminal, through the backend the tools use:
// OPEN COM with rs485 is refused, and nothing reaches the other end.
TEST(PseudoTerminalDriver, HasNoRs485ModeSoTheOpenIsRefusedAndNothingSent) {
  PseudoTerminal pty;
  ASSERT_FALSE(pty.Open());
  // Every port number leads to this pseudo terminal, so the text shows index 0 as COM1 with its
  // path.
  Link link{MakeLineBackend(), [&](int) { return pty.SlavePath(); }};
  link.FillDelayFactor();
  PortOptions o = ModuleLine(19200);
  o.rs485.enabled = true;
  const Error e = link.OpenModbus(o, 0);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.kind, ErrorKind::SettingsRefused);
  EXPECT_NE(e.Text().find("COM1 (" + pty.SlavePath() +
                          "): settings refused: RS-485 mode refused: "
                          "the driver of this port has no kernel RS-485 mode; use an adapter with "
                          "automatic direction control"),
            std::string::npos)
      << e.Text();
  EXPECT_FALSE(link.RS232.PortOpen());
  // The refused open must leave the port closed to writes too; the check on the master's end then
  // shows that no byte got through.
  EXPECT_FALSE(link.RS232.Output(std::vector<uint8_t>{1, 2, 3}).ok());
  EXPECT_FALSE(test_support::PeerPending(pty.MasterFd()));
}

}  // namespace
}  // namespace serial
