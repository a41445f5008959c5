// Which ports are listed, in what order and under which labels, from
// made-up facts; and COM1..COM6 over them.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "serial/discovery.h"
#include "serial/discovery_facts.h"
#include "tests/serial/found_devices.h"

namespace serial {
namespace {

// An on-board port's facts. PortsFromFacts keeps it for a type such as 4 and drops it when the
// type is 0 or not known, as the tests below expect.
TtyFacts Uart(const std::string& name, std::optional<int> type) {
  TtyFacts f;
  f.name = name;
  f.devnode = "/dev/" + name;
  f.uartType = type;
  return f;
}

// A USB adapter's facts. The by-path link stands first, so that code taking the first link instead
// of the by-id one fails; an empty `byId` gives an adapter with no links at all.
TtyFacts Adapter(const std::string& name, const std::string& byId) {
  TtyFacts f;
  f.name = name;
  f.devnode = "/dev/" + name;
  f.usb = true;
  f.vendor = "FTDI";
  f.model = "FT232R USB UART";
  f.serial = "A50285BI";
  f.vendorId = "0403";
  f.modelId = "6001";
  if (!byId.empty()) f.links = {"/dev/serial/by-path/x", "/dev/serial/by-id/" + byId};
  return f;
}

// A terminal with no hardware behind it, which must not be listed.
TtyFacts Virtual(const std::string& name) {
  TtyFacts f;
  f.name = name;
  f.devnode = "/dev/" + name;
  f.isVirtual = true;
  return f;
}

// Numbers are compared as numbers: ttyS2 comes before ttyS10, though as text it would come after.
// Adapters go by their by-id name, so ttyUSB1 (usb-a) precedes ttyUSB0 (usb-b); those without one
// follow, ttyACM3 before ttyACM10. Dropped are ttyS1 (type 0), ttyS3 (type not known) and the two
// virtual ones.
TEST(PortsFromFacts, KeepsRealPortsOnlyOnBoardByNumberThenAdaptersByStableName) {
  const std::vector<TtyFacts> facts = {
      Adapter("ttyUSB0", "usb-b-if00-port0"),
      Uart("ttyS10", 4),
      Virtual("tty1"),
      Uart("ttyS1", 0),
      Adapter("ttyACM3", ""),
      Uart("ttyS2", 4),
      Adapter("ttyUSB1", "usb-a-if00-port0"),
      Uart("ttyS3", std::nullopt),
      Virtual("ptmx"),
      Adapter("ttyACM10", ""),
  };
  EXPECT_EQ(Devices(PortsFromFacts(facts)),
            (std::vector<std::string>{"/dev/ttyS2", "/dev/ttyS10", "/dev/ttyUSB1", "/dev/ttyUSB0",
                                      "/dev/ttyACM3", "/dev/ttyACM10"}));
}

TEST(PortsFromFacts, LabelsAndStableNames) {
  const std::vector<FoundPort> ports =
      PortsFromFacts({Uart("ttyS0", 4), Adapter("ttyUSB0", "usb-FTDI-if00-port0")});
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_TRUE(ports[0].onBoard);
  EXPECT_EQ(ports[0].label, "on-board serial port");
  EXPECT_EQ(ports[0].byId, "");
  EXPECT_FALSE(ports[1].onBoard);
  EXPECT_EQ(ports[1].label, "FTDI FT232R USB UART, serial A50285BI (0403:6001)");
  EXPECT_EQ(ports[1].byId, "/dev/serial/by-id/usb-FTDI-if00-port0");
  // The window translates the same labels; an adapter's names stay as they are.
  for (const FoundPort& p : ports) {
    EXPECT_NE(LabelWords(p).context, nullptr) << p.label;
    EXPECT_EQ(text::English(LabelWords(p)), p.label);
  }
  // The label is nested words: the first argument is itself a phrase, whose first argument holds
  // the device's own text, which no translation touches. A changed nesting makes at() throw
  // instead of reading past the end.
  EXPECT_EQ(ports[1].labelWords.args.at(0).args.at(0).outside, "FTDI FT232R USB UART");
}

TEST(PortsFromFacts, NothingFoundIsAnEmptyList) {
  EXPECT_TRUE(PortsFromFacts({}).empty());
  // Facts that are all filtered out give the same empty list as no facts.
  EXPECT_TRUE(PortsFromFacts({Virtual("tty0"), Uart("ttyS0", 0)}).empty());
}

// The facts are added step by step: the ids go in brackets behind the general name, then the model
// takes that name's place and the serial number follows it.
TEST(AdapterLabel, LeavesOutWhatIsNotKnown) {
  TtyFacts f;
  EXPECT_EQ(AdapterLabel(f), "USB serial adapter");
  f.vendorId = "1a86";
  f.modelId = "7523";
  EXPECT_EQ(AdapterLabel(f), "USB serial adapter (1a86:7523)");
  f.model = "USB Serial";
  f.serial = "0001";
  EXPECT_EQ(AdapterLabel(f), "USB Serial, serial 0001 (1a86:7523)");
}

// A device names itself: a name that holds terminal commands or line breaks
// is shown written out, in the tooltip and in kelmctl's list alike.
TEST(AdapterLabel, WritesOutControlsTheDeviceNamedItselfWith) {
  TtyFacts f;
  // The literal holds a backslash, x, 1 and b, which DecodeUdevText turns into one real escape
  // byte. The label then writes that byte out as \x1B; the capital B shows that it was decoded and
  // written out again, not passed through.
  f.vendor = DecodeUdevText("Evil\\x1b[2J", false);
  f.model = "Two\nLines";
  // C2 9B is the UTF-8 form of the control character U+009B. The literal is split because a hex
  // escape takes in every hex digit that follows: \x9B0 would be read as one number too large for
  // a char.
  f.serial =
      "\xC2\x9B"
      "0";
  EXPECT_EQ(AdapterLabel(f), "Evil\\x1B[2J Two\\x0ALines, serial \\xC2\\x9B0");
}

// The flag says whether an underscore stands for a space. An escape cut short, as \x2, stays as
// written, and spaces are trimmed after decoding, since the trailing ones here are escapes
// themselves.
TEST(DecodeUdevText, DecodesEscapesAndPlainUnderscores) {
  EXPECT_EQ(DecodeUdevText("FT232R\\x20USB\\x20UART", false), "FT232R USB UART");
  EXPECT_EQ(DecodeUdevText("Prolific_Technology_Inc.", true), "Prolific Technology Inc.");
  EXPECT_EQ(DecodeUdevText("a_b\\x2", false), "a_b\\x2");
  EXPECT_EQ(DecodeUdevText("  padded\\x20\\x20", false), "padded");
}

// A variable replaces the found port at its number and moves nothing: ttyUSB0 would be COM2, but
// TOLVANE_COM2 takes that place, and the adapter does not slide on to COM3. An empty TOLVANE_COM3
// counts as not set, so the label is "no port".
TEST(MapComPorts, EnvironmentWinsOtherwiseTheFoundPortsInOrder) {
  const std::vector<FoundPort> found = {
      {"/dev/ttyS0", "", "on-board serial port", true, false, {}},
      {"/dev/ttyUSB0", "/dev/serial/by-id/x", "FTDI", false, false, {}}};
  const std::map<std::string, std::string> env = {{"TOLVANE_COM2", "tcp://10.0.0.9:4001"},
                                                  {"TOLVANE_COM3", ""}};
  // Answers as getenv does, with null for a name that is not set. The pointer leads into `env`,
  // which must outlive the call.
  const auto lookup = [&](const char* name) -> const char* {
    const auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
  const std::vector<ComPort> ports = MapComPorts(lookup, found);
  ASSERT_EQ(ports.size(), 6u);
  const struct {
    std::string device, label;
  } want[] = {{"/dev/ttyS0", "on-board serial port"},
              {"tcp://10.0.0.9:4001", "set by TOLVANE_COM2"},
              {"", "no port"},
              {"", "no port"},
              {"", "no port"},
              {"", "no port"}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(ports[i].number, i + 1);
    EXPECT_EQ(ports[i].device, want[i].device) << "COM" << i + 1;
    EXPECT_EQ(ports[i].label, want[i].label) << "COM" << i + 1;
  }
}

// A found adapter is opened again by its by-id name, which goes with the
// adapter; a port without one, or one not found, by its device.
TEST(StableNameAmong, TheByIdNameOfAFoundAdapterElseTheDevice) {
  const std::vector<FoundPort> found = {
      {"/dev/ttyS0", "", "on-board serial port", true, false, {}},
      {"/dev/ttyUSB1", "/dev/serial/by-id/usb-FTDI-x", "FTDI", false, false, {}}};
  EXPECT_EQ(StableNameAmong(found, "/dev/ttyUSB1"), "/dev/serial/by-id/usb-FTDI-x");
  EXPECT_EQ(StableNameAmong(found, "/dev/ttyS0"), "/dev/ttyS0");
  // ttyUSB0 is not among the found ports, so its own device comes back, not the by-id name of the
  // other adapter.
  EXPECT_EQ(StableNameAmong(found, "/dev/ttyUSB0"), "/dev/ttyUSB0");
  // A null lookup means that no variables are read.
  EXPECT_EQ(MapComPorts(nullptr, found)[1].byId, "/dev/serial/by-id/usb-FTDI-x");
}

// The system console is listed but no COMn stands for it unless a
// TOLVANE_COMn names it, which then says so.
TEST(MapComPorts, TheSystemConsoleIsLeftOutUnlessNamed) {
  const std::vector<FoundPort> found = {
      {"/dev/ttyS0", "", "system console (on-board serial port)", true, true, {}},
      {"/dev/ttyS1", "", "on-board serial port", true, false, {}},
      {"/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI-x", "FTDI", false, false, 16}};
  std::vector<ComPort> ports = MapComPorts(nullptr, found);
  // The console takes up no number: the ports behind it move up, ttyS1 to COM1 and ttyUSB0 to
  // COM2, which leaves COM3 empty for the variable below.
  EXPECT_EQ(ports[0].device, "/dev/ttyS1");
  EXPECT_EQ(ports[1].device, "/dev/ttyUSB0");
  EXPECT_EQ(ports[1].latencyTimerMs, 16);
  EXPECT_EQ(ports[2].device, "");
  const auto named = [](const char* name) -> const char* {
    return std::string(name) == "TOLVANE_COM3" ? "/dev/ttyS0?echo" : nullptr;
  };
  ports = MapComPorts(named, found);
  EXPECT_EQ(ports[2].device, "/dev/ttyS0?echo");
  // The named port carries an option, ?echo, and must still be recognised as /dev/ttyS0, the
  // console.
  EXPECT_TRUE(ports[2].console);
  EXPECT_EQ(ports[2].label, "set by TOLVANE_COM3, the system console");
  EXPECT_FALSE(ports[0].console);
}

// In the flags in brackets an E marks an enabled console, which ttyUSB0 lacks. Names keep the
// order of the source, and a lone line break must not give an empty name.
TEST(ConsoleNames, FromProcConsolesAndTheActiveList) {
  EXPECT_EQ(ConsoleNamesFromProc("ttyS0                -W- (EC p a)    4:64\n"
                                 "tty0                 -WU (E  p  )    4:7\n"
                                 "ttyUSB0              -W- (   p  )  188:0\n"),
            (std::vector<std::string>{"ttyS0", "tty0"}))
      << "a registered console that is not enabled gets no messages";
  EXPECT_TRUE(ConsoleNamesFromProc("").empty());
  EXPECT_EQ(ConsoleNamesFromActive("tty0 ttyS0\n"), (std::vector<std::string>{"tty0", "ttyS0"}));
  EXPECT_TRUE(ConsoleNamesFromActive("\n").empty());
}

TEST(PortsFromFacts, MarksTheConsoleAndKeepsTheLatencyTimer) {
  TtyFacts uart;
  uart.name = "ttyS0";
  uart.devnode = "/dev/ttyS0";
  uart.uartType = 4;
  TtyFacts ftdi;
  ftdi.name = "ttyUSB0";
  ftdi.devnode = "/dev/ttyUSB0";
  ftdi.usb = true;
  ftdi.vendor = "FTDI";
  ftdi.latencyTimerMs = 16;
  // The console names are matched to the facts by name. tty0 has no facts here and adds no port to
  // the list.
  const std::vector<FoundPort> ports = PortsFromFacts({uart, ftdi}, {"tty0", "ttyS0"});
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_TRUE(ports[0].console);
  EXPECT_EQ(ports[0].label, "system console (on-board serial port)");
  EXPECT_FALSE(ports[1].console);
  EXPECT_EQ(ports[1].latencyTimerMs, 16);
}

TEST(LatencyText, WarnsAtTheAdaptersDefaultWithTheFix) {
  // An unknown timer gives no text, and the advice passed in appears just in the warning: 1 ms is
  // stated without it, 16 ms with it.
  EXPECT_EQ(LatencyText(std::nullopt, "x"), "");
  EXPECT_EQ(LatencyText(1, "x"), "latency timer 1 ms");
  EXPECT_EQ(LatencyText(16, "use --low-latency"),
            "latency timer 16 ms: each reply waits up to 16 ms in the adapter; use --low-latency");
}

TEST(CheckTypedPort, TakesDevicePathsAndNetworkFormsOnly) {
  const struct {
    std::string text;
    bool taken;
    std::string reason;  // part of the refusal
  } cases[] = {
      {"/dev/ttyUSB0", true, ""},
      {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", true, ""},
      {"tcp://127.0.0.1:4001", true, ""},
      {"rfc2217://plc-7.example.com:2217", true, ""},
      {"rfc2217://[::1]:2217", true, ""},
      {"rfc2217://[fe80::1%eth0]:2217", true, ""},
      {"tcp://[6%...999]:24", false, "no valid host"},
      {"tcp://[::1:4001", false, "has no :PORT"},
      {"tcp://host:65535", true, ""},
      {"", false, "is empty"},
      {"COM7", false, "is not a port"},
      {"ttyUSB0", false, "is not a port"},
      {"udp://host:1", false, "unknown scheme \"udp\""},
      {"tcp://host", false, "has no :PORT"},
      {"tcp://:4001", false, "has no valid host"},
      {"tcp://host:0", false, "outside 1..65535"},
      {"tcp://host:65536", false, "outside 1..65535"},
      {"tcp://host:99999999999", false, "outside 1..65535"},
      {"tcp://host:-1", false, "no port number"},
      {"tcp://host:+1", false, "no port number"},
      {"tcp://host:40x", false, "no port number"},
      {"tcp://host:4001/", false, "no port number"},
      {"tcp://ho st:4001", false, "no valid host"},
      {"/dev/tty\nUSB0", false, "control character"},
  };
  for (const auto& c : cases) {
    // The second argument names where the text came from or where to look; the refusal has to
    // repeat it, as checked below.
    const Error e = CheckTypedPort(c.text, "the port list");
    EXPECT_EQ(e.ok(), c.taken) << c.text << ": " << e.Text();
    if (c.taken) continue;
    EXPECT_EQ(e.kind, ErrorKind::NoSuchPort);
    EXPECT_NE(e.Text().find(c.reason), std::string::npos) << e.Text();
    EXPECT_NE(e.Text().find("the port list"), std::string::npos) << e.Text();
    EXPECT_NE(e.Text().find("tcp://HOST:PORT or rfc2217://HOST:PORT"), std::string::npos);
  }
}

TEST(CheckTypedPort, QuotesALongTextShortened) {
  const std::string text(10000, 'X');
  const std::string message = CheckTypedPort(text, "--port").Text();
  // The limit counts bytes of the whole message, hint included, against 10000 typed characters.
  // The cut is marked inside the closing quote.
  EXPECT_LT(message.size(), 300u);
  EXPECT_NE(message.find("XXX…\""), std::string::npos) << message;
}

}  // namespace
}  // namespace serial
