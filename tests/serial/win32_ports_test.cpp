// Windows' names of ports, the list made of the registry's entries, COM1..COM6
// over it, what may be typed, and the words of the messages.
#include "serial/win32_ports.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "serial/discovery.h"
#include "serial/port_names.h"
#include "serial/win32_error.h"
#include "tests/serial/error_with.h"
#include "tests/serial/found_devices.h"

namespace serial {
namespace {

// Zero means "not a COM port name". Letter case is ignored, but a blank, a leading zero, a
// trailing letter or the device prefix each turns the whole name down, as does a number as long as
// 12345.
TEST(ComNumber, ReadsOnlyTheWholeNameOfAComPort) {
  const struct {
    const char* name;
    int number;
  } cases[] = {{"COM1", 1},        {"com7", 7},  {"Com12", 12}, {"COM256", 256}, {"COM", 0},
               {"COM0", 0},        {"COM07", 0}, {"COM7 ", 0},  {" COM7", 0},    {"COM7a", 0},
               {"\\\\.\\COM7", 0}, {"LPT1", 0},  {"", 0},       {"COM12345", 0}};
  for (const auto& c : cases) EXPECT_EQ(ComNumber(c.name), c.number) << c.name;
}

TEST(DevicePathOf, ComPortsOpenInTheDeviceNamespace) {
  EXPECT_EQ(DevicePathOf("COM7"), "\\\\.\\COM7");
  EXPECT_EQ(DevicePathOf("com12"), "\\\\.\\COM12");
  EXPECT_EQ(DevicePathOf("\\\\.\\COM12"), "\\\\.\\COM12");
  EXPECT_EQ(DevicePathOf("\\\\.\\CNCA0"), "\\\\.\\CNCA0");
}

TEST(DevicePathForPort, TheSystemsOwnComPortUnlessTheVariableSaysOtherwise) {
  const std::map<std::string, std::string> env = {{"TOLVANE_COM2", "COM9"}, {"TOLVANE_COM3", ""}};
  // Like getenv, it tells unset (null) from set but empty (""). The pointers lead into env, which
  // must outlive the calls.
  const EnvLookup lookup = [&](const char* name) -> const char* {
    const auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
  EXPECT_EQ(DevicePathForPort(1, lookup), "\\\\.\\COM1");
  // The variable's text is returned as written, without the device prefix that the default names
  // get.
  EXPECT_EQ(DevicePathForPort(2, lookup), "COM9");
  EXPECT_EQ(DevicePathForPort(3, lookup), "\\\\.\\COM3") << "set but empty is unset";
  EXPECT_EQ(DevicePathForPort(12, lookup), "\\\\.\\COM12");
  // There is no port 0, and the empty path says so instead of naming a COM0.
  EXPECT_EQ(DevicePathForPort(0, lookup), "");
}

// Ten entries leave five ports. The com3 entry repeats COM3, and the four Bad ones have no name, a
// control character or a path in it; " COM2 " is kept once its blanks are cut. Sorting goes by
// number, so COM10 follows COM3 although it would come before COM2 as text, and CNCA0, having no
// number, comes last.
TEST(PortsFromRegistry, EachUsableNameOnceByComNumberThenTheOthers) {
  const std::vector<RegistryPort> entries = {
      {"\\Device\\VCP0", "COM10", "USB Serial Port (COM10)"},
      {"\\Device\\Serial0", "COM1", ""},
      {"\\Device\\com0com10", "CNCA0", "com0com - serial port emulator CNCA0"},
      {"\\Device\\VCP1", "COM3", "USB Serial Port (COM3)"},
      {"\\Device\\Other", "com3", "a second entry for COM3"},
      {"\\Device\\Bad1", "", "no name"},
      {"\\Device\\Bad2", "COM\n4", "a line break"},
      {"\\Device\\Bad3", "..\\COM5", "a path"},
      {"\\Device\\Bad4", "C:", "a drive"},
      {"\\Device\\ProlificSerial0", " COM2 ", ""},
  };
  const std::vector<FoundPort> ports = PortsFromRegistry(entries);
  EXPECT_EQ(Devices(ports), (std::vector<std::string>{"\\\\.\\COM1", "\\\\.\\COM2", "\\\\.\\COM3",
                                                      "\\\\.\\COM10", "\\\\.\\CNCA0"}));
  // Fatal on purpose: the lines below index up to ports[3], which must exist.
  ASSERT_EQ(ports.size(), 5u);
  // With no friendly name in the entry, the label is built from the driver's device name.
  EXPECT_EQ(ports[0].label, "serial port \\Device\\Serial0");
  EXPECT_TRUE(ports[0].onBoard);
  // This is COM2, from \Device\ProlificSerial0: ending in Serial0 is not enough to count as on
  // board, whereas \Device\Serial0 itself does.
  EXPECT_FALSE(ports[1].onBoard);
  EXPECT_EQ(ports[2].label, "USB Serial Port (COM3)") << "the first entry of a name counts";
  EXPECT_EQ(ports[3].label, "USB Serial Port (COM10)");
  for (const FoundPort& p : ports) EXPECT_TRUE(p.byId.empty()) << p.device;
}

// A driver names its ports as it likes: a label never carries a control.
TEST(PortsFromRegistry, LabelsArePrintedSafely) {
  // The escape byte 0x1B becomes the four characters \x1B and the line break becomes \x0D\x0A, so
  // a label cannot move the cursor or split a line when printed. The second entry also shows that
  // an empty device name does not cost a port its place.
  const std::vector<FoundPort> ports =
      PortsFromRegistry({{"\\Device\\X\x1b[2J", "COM4", ""}, {"", "COM5", "Evil\r\nName"}});
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(ports[0].label, "serial port \\Device\\X\\x1B[2J");
  EXPECT_EQ(ports[1].label, "Evil\\x0D\\x0AName");
}

// The result has six rows whatever was found. COM1 takes its label from the found list, COM2 takes
// device and label from the variable, and COM3 to COM6 are offered with their system path though
// nothing listed them. COM7 is found but has no row, being past the sixth.
TEST(MapComPorts, TheSystemsComPortsListedOrNotTheVariableWins) {
  std::vector<FoundPort> found(2);
  found[0].device = "\\\\.\\COM1";
  found[0].label = "Communications Port (COM1)";
  found[0].onBoard = true;
  found[1].device = "\\\\.\\COM7";
  found[1].label = "USB Serial Port (COM7)";
  const std::map<std::string, std::string> env = {{"TOLVANE_COM2", "tcp://10.0.0.9:4001"}};
  const auto lookup = [&](const char* name) -> const char* {
    const auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
  const std::vector<ComPort> ports = MapComPorts(lookup, found);
  ASSERT_EQ(ports.size(), 6u);
  const struct {
    std::string device, label;
  } want[] = {
      {"\\\\.\\COM1", "Communications Port (COM1)"}, {"tcp://10.0.0.9:4001", "set by TOLVANE_COM2"},
      {"\\\\.\\COM3", "not listed by Windows"},      {"\\\\.\\COM4", "not listed by Windows"},
      {"\\\\.\\COM5", "not listed by Windows"},      {"\\\\.\\COM6", "not listed by Windows"}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(ports[i].number, i + 1);
    EXPECT_EQ(ports[i].device, want[i].device) << "COM" << i + 1;
    EXPECT_EQ(ports[i].label, want[i].label) << "COM" << i + 1;
    EXPECT_TRUE(ports[i].byId.empty());
  }
  // A COM name goes with its adapter: a lost port is opened again by it.
  EXPECT_EQ(StableNameAmong(found, "\\\\.\\COM7"), "\\\\.\\COM7");
}

TEST(CheckTypedPort, TakesWindowsPortNamesAndNetworkForms) {
  const struct {
    std::string text;
    bool taken;
  } cases[] = {
      {"COM7", true},
      {"com12", true},
      {"\\\\.\\COM12", true},
      {"\\\\.\\CNCA0", true},
      {"tcp://127.0.0.1:4001", true},
      {"rfc2217://[::1]:2217", true},
      {"/dev/ttyUSB0", false},
      {"COM0", false},
      {"COM", false},
      {"\\\\.\\", false},
      {"\\\\.\\a\\b", false},
      {"C:\\ports\\COM7", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const Error e = CheckTypedPort(c.text, "the port list");
    EXPECT_EQ(e.ok(), c.taken) << c.text << ": " << e.Text();
    // An accepted text has no message to look at; each refused one must name the forms that would
    // be taken.
    if (c.taken) continue;
    EXPECT_NE(e.Text().find("type a port name (COM7, \\\\.\\COM12), tcp://HOST:PORT or "
                            "rfc2217://HOST:PORT"),
              std::string::npos)
        << e.Text();
  }
}

// The mapping is for codes met while opening, where 5 means another program holds the port.
// Win32MeansLoss answers the other question, for a port already open, and there 5 counts as a
// loss, while 87, a bad parameter, tells nothing about the device being gone.
TEST(KindFromWin32, AccessDeniedIsAPortInUse) {
  const struct {
    unsigned long code;
    ErrorKind kind;
  } cases[] = {
      {0, ErrorKind::None},
      {2, ErrorKind::NotFound},          // ERROR_FILE_NOT_FOUND: no such COM port
      {3, ErrorKind::NotFound},          // ERROR_PATH_NOT_FOUND
      {5, ErrorKind::Busy},              // ERROR_ACCESS_DENIED: another program has it
      {32, ErrorKind::Busy},             // ERROR_SHARING_VIOLATION
      {87, ErrorKind::SettingsRefused},  // ERROR_INVALID_PARAMETER
      {31, ErrorKind::DeviceLost},       // ERROR_GEN_FAILURE
      {121, ErrorKind::Timeout},         // ERROR_SEM_TIMEOUT
      {1167, ErrorKind::NotFound},       // ERROR_DEVICE_NOT_CONNECTED
      {10061, ErrorKind::Io},            // WSAECONNREFUSED
  };
  for (const auto& c : cases) EXPECT_EQ(KindFromWin32(c.code), c.kind) << c.code;
  // On a port that was open the same codes mean the adapter went away.
  EXPECT_TRUE(Win32MeansLoss(5));
  EXPECT_TRUE(Win32MeansLoss(22));  // ERROR_BAD_COMMAND
  EXPECT_FALSE(Win32MeansLoss(87));
}

TEST(Win32Text, TheSystemsWordsWithoutTheFullStop) {
  const std::string denied = Win32Text(5);
  EXPECT_FALSE(denied.empty());
  EXPECT_NE(denied.back(), '.');
  EXPECT_EQ(denied.find('\n'), std::string::npos);
  // 0x2000FFFF is 536936447 in decimal. Bit 29 is set in it, which Windows keeps for codes defined
  // by applications, so no system message can exist for it.
  EXPECT_EQ(Win32Text(0x2000FFFFu), "error 536936447") << "a code the system has no text for";
}

using test_errors::With;

// The first argument of With is the port number: 3 gives "COM3 (device)", while 0 gives the device
// alone. The advice after the semicolon depends on both kind and number. A missing device with no
// number points to the Device Manager, the same failure on port 2 points to TOLVANE_COM2, and
// refused settings or a denied permission end without advice.
TEST(ErrorText, InWindowsWords) {
  const struct {
    Error error;
    std::string text;
  } cases[] = {
      {With(3, ErrorKind::Busy, "\\\\.\\COM3", "Access is denied"),
       "COM3 (\\\\.\\COM3): port in use by another program: Access is denied; close it in the "
       "program that has it open (a terminal program, another Tolvane) and try again"},
      {With(0, ErrorKind::NotFound, "COM9", "The system cannot find the file specified"),
       "COM9: no such device: The system cannot find the file specified; check the name; the "
       "Device Manager lists the COM ports under Ports (COM & LPT)"},
      {With(2, ErrorKind::NotFound, "\\\\.\\COM2", "The system cannot find the file specified"),
       "COM2 (\\\\.\\COM2): no such device: The system cannot find the file specified; set "
       "TOLVANE_COM2 to the adapter's device, e.g. TOLVANE_COM2=COM7"},
      {With(2, ErrorKind::NoSuchPort, "tcp://host", "\"tcp://host\" has no :PORT"),
       "COM2 (tcp://host): no such port: \"tcp://host\" has no :PORT; TOLVANE_COM2 may name a "
       "port name such as COM7, tcp://HOST:PORT or rfc2217://HOST:PORT"},
      {With(1, ErrorKind::PermissionDenied, "\\\\.\\COM1", "A required privilege is not held"),
       "COM1 (\\\\.\\COM1): permission denied: A required privilege is not held"},
      {With(3, ErrorKind::SettingsRefused, "\\\\.\\COM3", "the device runs 14400 baud as 38400"),
       "COM3 (\\\\.\\COM3): settings refused: the device runs 14400 baud as 38400"},
  };
  // Compared whole, so a changed separator or hint shows up as well as a changed reason.
  for (const auto& c : cases) EXPECT_EQ(c.error.Text(), c.text);
}

}  // namespace
}  // namespace serial
