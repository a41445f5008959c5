// Port discovery on mocked devices (umockdev): a USB adapter known to udev,
// one without a udev database, an on-board UART, a phantom UART and virtual
// ttys, and the kernel's console on tty0 (a PC's screen) or also on ttyS0.
// Runs under umockdev-wrapper, which ctest puts in front; elsewhere the tests
// are skipped with the reason.
#include <gtest/gtest.h>
#include <umockdev.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "serial/discovery.h"
#include "serial/discovery_facts.h"
#include "serial/line_backend.h"
#include "session/session.h"
#include "sim/served_module.h"

namespace serial {
namespace {

// The expected names and labels below have to agree with the contents of the .umockdev files the
// tests load: change an adapter's description there and these strings change with it.
const std::string kFtdiById = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
const std::string kFtdiLabel = "FTDI FT232R USB UART, serial A50285BI (0403:6001)";
const std::string kCh340Label = "USB Serial (1a86:7523)";

// A file that cannot be opened gives an empty string and no failure here.
std::string DeviceFile(const std::string& name) {
  std::ifstream in(std::string(TOLVANE_MOCK_DEVICES) + "/" + name + ".umockdev");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// umockdev_in_mock_environment() says no under umockdev-wrapper with
// umockdev 0.17 on Debian 12, although the preload works: look at what the
// wrapper sets instead.
bool UnderPreload() {
  // A substring search, because LD_PRELOAD holds paths and may list other libraries as well.
  const char* preload = getenv("LD_PRELOAD");
  return preload != nullptr &&
         std::string(preload).find("libumockdev-preload") != std::string::npos;
}

class MockedDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    // The check comes before the bed is made: a skip leaves SetUp at once with bed_ still null,
    // and TearDown, which runs even then, has nothing to release.
    if (!UnderPreload())
      GTEST_SKIP() << "not under umockdev-wrapper (Debian packages umockdev and libumockdev-dev)";
    bed_ = umockdev_testbed_new();
    ASSERT_NE(bed_, nullptr);
    // Without it the machine's own console would be read, through to /proc.
    Add("console_tty0");
  }
  void TearDown() override {
    if (bed_ != nullptr) g_object_unref(bed_);
  }

  void Add(const std::string& name) {
    GError* error = nullptr;
    const bool added = umockdev_testbed_add_from_string(bed_, DeviceFile(name).c_str(), &error);
    // A fatal assertion returns only from Add itself. Called from SetUp it still keeps the test
    // body from running, but called from a test body the lines after the call go on.
    ASSERT_TRUE(added) << name << ": " << (error ? error->message : "");
  }
  // Five descriptions, of which three ports are expected back: ttyS0, ttyUSB0 and ttyUSB1. The
  // phantom UART and the virtual ttys are there to be left out.
  void AddAll() {
    for (const char* name :
         {"usb_adapter", "usb_adapter_no_database", "onboard_uart", "phantom_uart", "virtual_ttys"})
      Add(name);
  }
  std::string RootDir() const {
    // The caller owns the returned string, so it is copied before g_free.
    gchar* dir = umockdev_testbed_get_root_dir(bed_);
    std::string out = dir;
    g_free(dir);
    return out;
  }

  UMockdevTestbed* bed_ = nullptr;
};

// The tty whose "active" attribute names the consoles in use. One test rewrites that attribute,
// another removes the whole device.
constexpr const char* kConsole = "/sys/devices/virtual/tty/console";

// The preload hands every ioctl on a mocked node to the test bed, which
// refuses what it has no record of; this handler runs each one on the real
// pseudo terminal behind the node instead, so that the line can be set.
gboolean RunOnTheRealDevice(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer) {
  gint err = 0;
  GError* error = nullptr;
  const gint result = umockdev_ioctl_client_execute(client, &err, &error);
  // A GError means the ioctl could not be run at all, unlike one that ran and failed, whose result
  // and errno are passed on below. The client is completed on both paths, since the caller's ioctl
  // waits for its answer.
  if (error != nullptr) {
    g_error_free(error);
    umockdev_ioctl_client_complete(client, -1, EIO);
    return TRUE;
  }
  umockdev_ioctl_client_complete(client, result, err);
  return TRUE;
}

// Keeps the order of the list, so comparing the result checks the sorting as well as the
// selection.
std::vector<std::string> Devices(const std::vector<FoundPort>& ports) {
  std::vector<std::string> out;
  for (const FoundPort& p : ports) out.push_back(p.device);
  return out;
}

TEST_F(MockedDevices, ListsRealPortsOnlyOnBoardFirstWithTheirLabels) {
  AddAll();
  const std::vector<FoundPort> ports = DiscoverPorts();
  // Fatal, because the lines below index the first three entries.
  ASSERT_EQ(Devices(ports),
            (std::vector<std::string>{"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyUSB1"}));
  EXPECT_TRUE(ports[0].onBoard);
  EXPECT_EQ(ports[0].label, "on-board serial port");
  EXPECT_EQ(ports[1].byId, kFtdiById) << "the by-id name from the DEVLINKS property";
  EXPECT_EQ(ports[1].label, kFtdiLabel);
  EXPECT_EQ(ports[2].byId, "") << "no udev database, no by-id name";
  EXPECT_EQ(ports[2].label, kCh340Label) << "from the USB device's own attributes";
}

TEST_F(MockedDevices, SysfsAloneFindsTheSamePorts) {
  AddAll();
  // Goes round DiscoverPorts and feeds the sysfs facts straight to PortsFromFacts. Devices and
  // labels must come out the same; the by-id name is not compared here.
  const std::vector<FoundPort> ports = PortsFromFacts(ReadFactsFromSysfs());
  EXPECT_EQ(Devices(ports),
            (std::vector<std::string>{"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyUSB1"}));
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_EQ(ports[1].label, kFtdiLabel);
  EXPECT_EQ(ports[2].label, kCh340Label);
}

TEST_F(MockedDevices, NothingButPhantomsAndVirtualTtysIsAnEmptyList) {
  Add("phantom_uart");
  Add("virtual_ttys");
  EXPECT_TRUE(DiscoverPorts().empty());
  // With no port found the COM entries are still there to be walked, each with an empty device.
  for (const ComPort& c : CurrentComPorts()) {
    EXPECT_EQ(c.device, "") << "COM" << c.number;
    EXPECT_EQ(c.label, "no port");
  }
}

TEST_F(MockedDevices, ComPortsFollowTheMachineUnlessTheEnvironmentSaysOtherwise) {
  AddAll();
  // A COM1 set in the caller's environment would otherwise take the place of the on-board port
  // expected first.
  unsetenv("TOLVANE_COM1");
  setenv("TOLVANE_COM3", "rfc2217://127.0.0.1:2217", 1);
  const std::vector<ComPort> ports = CurrentComPorts();
  // Cleared before the assertions: a fatal one returns early and would leave the variable set for
  // later tests in this process.
  unsetenv("TOLVANE_COM3");
  ASSERT_EQ(ports.size(), 6u);
  EXPECT_EQ(ports[0].device, "/dev/ttyS0");
  EXPECT_EQ(ports[1].device, "/dev/ttyUSB0");
  EXPECT_EQ(ports[1].label, kFtdiLabel);
  // The variable replaces the port found for that position and does not push it along: ttyUSB1 is
  // third in the list, COM3 is taken, and COM4 stays empty.
  EXPECT_EQ(ports[2].device, "rfc2217://127.0.0.1:2217");
  EXPECT_EQ(ports[2].label, "set by TOLVANE_COM3");
  EXPECT_EQ(ports[3].device, "");
  EXPECT_EQ(ports[3].label, "no port");
}

TEST_F(MockedDevices, TheResolverReadsThePortsAgainAtEveryOpen) {
  const PortResolver resolve = DiscoveringPortLookups().resolve;
  EXPECT_EQ(resolve(1), "");
  Add("usb_adapter");
  EXPECT_EQ(resolve(1), "/dev/ttyUSB0") << "an adapter plugged in after start";
  // The on-board port sorts first, so it takes COM1 and moves the adapter from COM1 to COM2,
  // through the same resolver object.
  Add("onboard_uart");
  EXPECT_EQ(resolve(1), "/dev/ttyS0");
  EXPECT_EQ(resolve(2), "/dev/ttyUSB0");
}

TEST_F(MockedDevices, TheFtdiLatencyTimerIsReadThroughItsUsbSerialDevice) {
  AddAll();
  for (const std::vector<FoundPort>& ports :
       {DiscoverPorts(), PortsFromFacts(ReadFactsFromSysfs())}) {
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[1].latencyTimerMs, 16) << "ftdi_sio's latency_timer";
    EXPECT_EQ(ports[2].latencyTimerMs, std::nullopt) << "a CH340 has none";
    EXPECT_EQ(ports[0].latencyTimerMs, std::nullopt);
  }
  // The attribute belongs to the usb-serial device ttyUSB0, the parent of the tty of the same
  // name. The value ends in a newline, as sysfs values do, and must still read as 1.
  umockdev_testbed_set_attribute(bed_,
                                 "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0",
                                 "latency_timer", "1\n");
  EXPECT_EQ(CurrentComPorts()[1].latencyTimerMs, 1) << "read again at every look";
}

TEST_F(MockedDevices, TheSystemConsoleIsLabelledAndNoComnStandsForIt) {
  AddAll();
  umockdev_testbed_set_attribute(bed_, kConsole, "active", "tty0 ttyS0\n");
  const std::vector<FoundPort> ports = DiscoverPorts();
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_TRUE(ports[0].console);
  EXPECT_EQ(ports[0].label, "system console (on-board serial port)");
  const std::vector<ComPort> coms = CurrentComPorts();
  // The console stays in the list of found ports but is passed over when COM numbers are given
  // out: ttyUSB0 moves up to COM1, ttyUSB1 to COM2, and COM3 is left empty.
  EXPECT_EQ(coms[0].device, "/dev/ttyUSB0");
  EXPECT_EQ(coms[1].device, "/dev/ttyUSB1");
  EXPECT_EQ(coms[2].device, "");
  EXPECT_TRUE(IsSystemConsole("/dev/ttyS0"));
  EXPECT_TRUE(IsSystemConsole("/dev/ttyS0?rs485")) << "with options too";
  EXPECT_FALSE(IsSystemConsole("/dev/ttyUSB0"));
  EXPECT_FALSE(IsSystemConsole("tcp://127.0.0.1:7012"));
  const std::string link = RootDir() + "/console-link";
  ASSERT_EQ(symlink("/dev/ttyS0", link.c_str()), 0);
  EXPECT_TRUE(IsSystemConsole(link)) << "a link to it, as a by-id name is";
  setenv("TOLVANE_COM4", "/dev/ttyS0", 1);
  const std::vector<ComPort> named = CurrentComPorts();
  unsetenv("TOLVANE_COM4");
  EXPECT_TRUE(named[3].console) << "named, it is opened, and still said to be the console";
}

TEST_F(MockedDevices, WithoutTheActiveListProcConsolesSaysWhichAreEnabled) {
  AddAll();
  // Takes the "active" attribute away with its device, leaving the consoles file written below as
  // the source.
  umockdev_testbed_remove_device(bed_, kConsole);
  const std::string proc = RootDir() + "/proc";
  ASSERT_EQ(system(("mkdir -p '" + proc + "'").c_str()), 0);
  // The flags in parentheses decide: ttyS0 has E for enabled, ttyUSB1 has only p. The temporary
  // stream closes at the end of the statement, so the text is on disk before discovery reads it.
  std::ofstream(proc + "/consoles") << "ttyS0                -W- (EC p a)    4:64\n"
                                    << "ttyUSB1              -W- (   p  )  188:1\n";
  const std::vector<FoundPort> ports = DiscoverPorts();
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_TRUE(ports[0].console);
  EXPECT_FALSE(ports[2].console) << "registered, not enabled";
}

// One open looks at the machine once: the stable name of the port it
// opened comes from the ports its resolve found, so that it is the name of
// the adapter that was opened even if the machine changed since.
TEST_F(MockedDevices, TheStableNameIsLookedUpAmongThePortsTheOpenFound) {
  Add("usb_adapter");
  const DiscoveringLookups lookups = DiscoveringPortLookups();
  ASSERT_EQ(lookups.resolve(1), "/dev/ttyUSB0");
  // Removed between the two lookups, so a by-id name can now come only from what resolve found
  // earlier.
  umockdev_testbed_remove_device(
      bed_, "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0");
  ASSERT_TRUE(DiscoverPorts().empty()) << "the adapter is gone now";
  EXPECT_EQ(lookups.stableName(1, "/dev/ttyUSB0"), kFtdiById);
  // This fresh look finds no adapter, so the device path itself comes back.
  EXPECT_EQ(lookups.stableName(1, "/dev/ttyUSB0"), "/dev/ttyUSB0")
      << "a second lookup has no open's ports to go by: it looks again";
}

TEST_F(MockedDevices, AComSetByTheEnvironmentIsItsOwnStableName) {
  AddAll();
  setenv("TOLVANE_COM2", "/dev/ttyUSB0", 1);
  const DiscoveringLookups lookups = DiscoveringPortLookups();
  const std::string device = lookups.resolve(2);
  const std::string stable = lookups.stableName(2, device);
  // The variable stays set across both lookups and goes before the assertions.
  unsetenv("TOLVANE_COM2");
  EXPECT_EQ(device, "/dev/ttyUSB0");
  EXPECT_EQ(stable, "/dev/ttyUSB0") << "not the by-id name of the adapter found there";
}

// The mocked /dev/ttyUSB0 stands for kelm-sim's pseudo terminal: COM2 is
// found, opened through the session and polled.
TEST_F(MockedDevices, TheFoundAdapterOpensAndPollsTheSimulator) {
  AddAll();
  sim::ServedModule module;
  // The module is opened first because its Path() is the target of the symlink below.
  ASSERT_TRUE(module.Open().ok());
  sim::ModuleSetup setup;
  setup.tables.input = {11, 22, 33, 44};
  module.Start({setup, {}});
  const std::string node = RootDir() + "/dev/ttyUSB0";
  // The node the bed made is replaced by a link to the pseudo terminal, so opening /dev/ttyUSB0
  // reaches the simulator.
  ASSERT_EQ(unlink(node.c_str()), 0);
  ASSERT_EQ(symlink(module.Path().c_str(), node.c_str()), 0);
  UMockdevIoctlBase* handler = umockdev_ioctl_base_new();
  g_signal_connect(handler, "handle-ioctl", G_CALLBACK(RunOnTheRealDevice), nullptr);
  GError* error = nullptr;
  ASSERT_TRUE(umockdev_testbed_attach_ioctl(bed_, "/dev/ttyUSB0", handler, &error))
      << (error ? error->message : "");
  // Gives up only this function's reference; the bed still needs the handler for the ioctls made
  // while the session is open.
  g_object_unref(handler);

  session::SessionParts parts;
  parts.backend = MakeLineBackend();
  parts.resolve = DiscoveringPortLookups().resolve;
  session::Session link(std::move(parts));
  // Position 1 counts from zero and means COM2, which is ttyUSB0 here because the on-board port
  // holds COM1.
  const session::OpenResult opened = link.Open({1, ""}, session::RateOptions(2));
  ASSERT_FALSE(opened.error) << opened.error.Text();
  EXPECT_EQ(opened.device, "/dev/ttyUSB0");
  const session::PollResult r = link.Poll(session::Side::Input, 1);
  ASSERT_EQ(r.outcome.kind, session::OutcomeKind::Good) << session::OutcomeText(r.outcome);
  // Four different values, so a swapped or repeated register would show.
  EXPECT_EQ(r.values, (std::array<int32_t, 4>{11, 22, 33, 44}));
  link.Close();
  module.Stop();
}

}  // namespace
}  // namespace serial
