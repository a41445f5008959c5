// kelmctl's command line: what a run takes from it, and the one-line errors
// for everything it refuses.
#include "cli/options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/platform.h"

namespace cli {
namespace {

using Args = std::vector<std::string>;

// For argument lists that must be accepted. A refusal is reported with its error text, and the
// default Options returned lets the test go on to its other checks.
Options Parsed(const Args& args) {
  const ParseResult r = ParseArguments(args);
  EXPECT_TRUE(r.options) << r.error;
  return r.options.value_or(Options{});
}

TEST(OptionsTest, DefaultsAreTheWindowsStart) {
  const Options o = Parsed({"read"});
  EXPECT_EQ(o.command, Command::Read);
  // Positions count from 0: with no typed text, 0 stands for COM1, as COM2 gives 1 and COM4 gives
  // 3 in the tests below.
  EXPECT_EQ(o.port.position, 0);
  EXPECT_TRUE(o.port.typed.empty());
  EXPECT_EQ(o.baudPosition, 2);  // 19200
  EXPECT_EQ(o.address, 1);
  EXPECT_EQ(o.format, Format::Text);
  EXPECT_TRUE(o.trace.empty());
  EXPECT_FALSE(o.quiet);
  EXPECT_FALSE(o.count);
  EXPECT_EQ(o.intervalMs, 250);
}

// The line options are read as a typed port's options are, and only set
// the line options: the rate stays --baud's.
TEST(OptionsTest, LineOptionsAreTheKeysOfTheTypedPortsText) {
  const Options o = Parsed({"--rs485", "--rts-after-send", "--delay-before=2", "--delay-after", "3",
                            "--rx-during-tx", "--echo", "--low-latency", "--baud", "9600", "read"});
  // In order: the --rs485 switch, two values that --rts-after-send flips, the delays before and
  // after, and --rx-during-tx.
  EXPECT_EQ(o.lineOptions.rs485, (serial::Rs485Settings{true, false, true, 2, 3, true}));
  EXPECT_TRUE(o.lineOptions.echo);
  EXPECT_TRUE(o.lineOptions.lowLatency);
  EXPECT_EQ(o.baudPosition, 4);
  EXPECT_EQ(Parsed({"read"}).lineOptions.rs485, serial::Rs485Settings{});
  const std::string port = test_support::kOnWindows ? "COM7?rs485" : "/dev/ttyS1?rs485";
  const ParseResult typed = ParseArguments({"--port", port, "--rs485", "read"});
  EXPECT_EQ(typed.error, "line options with --port \"" + port + "\": rs485 is given twice");
}

TEST(OptionsTest, ReadsEachOption) {
  // Covers lower-case "com4", a hexadecimal address (&H0A is 10), "-" as the value of --trace, an
  // interval of 0 and options placed after the command word.
  const Options o =
      Parsed({"--port", "com4", "--baud=4800", "--address", "&H0A", "--format", "json", "--trace",
              "-", "--quiet", "watch", "--count", "400", "--interval=0", "--allow-loss", "2.5"});
  EXPECT_EQ(o.command, Command::Watch);
  EXPECT_EQ(o.port.position, 3);
  EXPECT_EQ(o.baudPosition, 5);
  EXPECT_EQ(o.address, 10);
  EXPECT_EQ(o.format, Format::Json);
  EXPECT_EQ(o.trace, "-");
  EXPECT_TRUE(o.quiet);
  EXPECT_EQ(o.count, 400);
  EXPECT_EQ(o.intervalMs, 0);
  EXPECT_EQ(o.allowLossPercent, 2.5);
}

// A device as the system names one: a path on Linux, COM7 or \\.\COM12 on Windows.
TEST(OptionsTest, TypedPortsKeepTheirTextAndCountAsComOne) {
  // Network ports are tried on both platforms, device names on their own one. The text has to come
  // back unchanged, the small letters of "com12" included.
  std::vector<const char*> ports = {"tcp://10.0.0.7:4001", "rfc2217://moxa.local:950"};
  if (test_support::kOnWindows)
    ports.insert(ports.end(), {"COM7", "com12", "\\\\.\\COM12", "\\\\.\\CNCA0"});
  else
    ports.insert(ports.end(), {"/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI_X-if00-port0"});
  for (const char* port : ports) {
    SCOPED_TRACE(port);
    const Options o = Parsed({"--port", port, "read"});
    EXPECT_EQ(o.port.typed, port);
    EXPECT_EQ(o.port.position, 0);
  }
}

TEST(OptionsTest, CommandArguments) {
  // -32768 and 65535 are the ends of the accepted range, and the leading minus does not make an
  // option of the first. 2.5 becomes 2 and an empty value becomes 0.
  Options o = Parsed({"write-ao", "-32768", "2.5", "", "65535"});
  EXPECT_EQ(o.aoValues, (std::array<int32_t, 4>{-32768, 2, 0, 65535}));
  o = Parsed({"--", "write-ao", "1", "2", "3", "4"});
  EXPECT_EQ(o.aoValues, (std::array<int32_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(Parsed({"set-address", "254"}).newAddress, 254);
  // 254 is the highest address that set-address takes, while --address goes up to 255: the two
  // limits differ.
  EXPECT_EQ(Parsed({"--address", "255", "read"}).address, 255) << "a module may answer at 255";
  EXPECT_EQ(Parsed({"--baud", " 9600\t", "read"}).baudPosition, 4) << "blanks as in the boxes";
  EXPECT_EQ(Parsed({"set-baud", "4800 "}).newBaudPosition, 5);
  EXPECT_EQ(Parsed({"set-baud", "38400"}).newBaudPosition, 0);
  EXPECT_EQ(Parsed({"wait", "--timeout", "1.5"}).timeoutS, 1.5);
}

TEST(OptionsTest, HelpWinsAnywhereBeforeTheEndOfOptions) {
  EXPECT_TRUE(ParseArguments({"--help"}).help);
  // 1200 is refused as a rate in the table of bad cases; here the later -h has to win over that
  // error.
  EXPECT_TRUE(ParseArguments({"--baud", "1200", "read", "-h"}).help);
  EXPECT_FALSE(ParseArguments({"--", "--help"}).help);
}

// `mentions` is searched for within the error, so a case can pin a whole message or just the
// option's name.
struct BadCase {
  Args args;
  const char* mentions;  // the argument the error names
};

TEST(OptionsTest, RefusesWithOneLineNamingTheArgument) {
  // Numbers with a minus have to be read as values: "-1" after --count fails on its range and "-"
  // as no number, neither as an unknown option. Giving an option twice is refused even with the
  // same value, and so is one that the command has no use for.
  const std::vector<BadCase> cases = {
      {{}, "no command"},
      {{"frobnicate"}, "\"frobnicate\""},
      {{"--frobnicate", "read"}, "--frobnicate"},
      {{"-q", "read"}, "\"-q\""},
      {{"read", "extra"}, "read takes 0 arguments"},
      {{"--baud", "1200", "read"}, "--baud"},
      {{"--baud", "19200.0", "read"}, "--baud"},
      {{"--baud"}, "--baud needs a value"},
      {{"--address", "0", "read"}, "--address"},
      {{"--address", "256", "read"}, "--address"},
      {{"--address", "1.5", "read"}, "--address"},
      {{"--address", "", "read"}, "--address"},
      {{"--format", "xml", "read"}, "--format"},
      // A COMn beyond the list is a port of its own on Windows only.
      {{"--port", test_support::kOnWindows ? "COM0" : "COM7", "read"}, "is not one of COM1..COM6"},
      {{"--port", "ttyUSB0", "read"}, "--port"},
      {{"--port", "tcp://host", "read"}, "--port"},
      {{"--port", "tcp://host:0", "read"}, "--port"},
      {{"--port", "rfc2217://host:70000", "read"}, "--port"},
      {{"--quiet=1", "read"}, "--quiet takes no value"},
      {{"--trace", "", "read"}, "--trace"},
      {{"--count", "0", "watch"}, "--count"},
      {{"--count", "-1", "watch"}, "--count: \"-1\" is outside 1..1000000000"},
      {{"--interval", "-5", "watch"}, "--interval: \"-5\" is outside 0..3600000"},
      {{"--count", "+0", "watch"}, "is outside"},
      {{"--count", "-", "watch"}, "is not a number"},
      {{"--count", "1e3", "watch"}, "--count"},
      {{"--count", "5", "read"}, "--count does not apply to read"},
      {{"--interval", "3600001", "watch"}, "--interval"},
      {{"--timeout", "-1", "wait"}, "--timeout: \"-1\" is outside"},
      {{"--allow-loss", "-5", "watch"}, "--allow-loss: \"-5\" is outside"},
      {{"ports", "--baud", "9600"}, "--baud does not apply to ports"},
      {{"--port", "COM2", "ports"}, "--port does not apply to ports"},
      {{"ports", "--address", "3"}, "--address does not apply to ports"},
      {{"ports", "--trace", "-"}, "--trace does not apply to ports"},
      {{"--timeout", "1", "scan"}, "--timeout does not apply to scan"},
      {{"--allow-loss", "101", "watch"}, "--allow-loss"},
      {{"--allow-loss", "nan", "watch"}, "--allow-loss"},
      {{"--baud", "9600", "--baud", "9600", "read"}, "--baud is given twice"},
      {{"write-ao", "1", "2", "3"}, "write-ao takes 4 arguments, got 3"},
      {{"write-ao", "1", "2", "3", "70000"}, "AO-4"},
      {{"write-ao", "abc", "2", "3", "4"}, "AO-1"},
      {{"set-address", "0"}, "set-address"},
      {{"set-address", "255"}, "set-address: \"255\" is outside 1..254"},
      {{"set-address", "&HFF"}, "255 is the configuration address"},
      {{"set-address"}, "set-address takes 1 argument, got 0"},
      {{"set-baud", "1200"}, "set-baud"},
      {{"--format", "json\nx", "read"}, "--format"},
      {{"--port", "tcp://10.0.0.7:4001", "set-baud", "9600"}, "raw TCP"},
      {{"--port", "tcp://10.0.0.7:4001", "scan"}, "raw TCP"},
      {{"--port", "tcp://10.0.0.7:4001", "--baud", "9600", "read"}, "--baud: the device server"},
      {{"--format", "csv", "--trace", "-", "watch"}, "--trace -"},
  };
  for (const BadCase& c : cases) {
    // Brackets keep empty arguments visible in a failure's trace: --address with an empty value
    // shows as [--address][][read].
    std::string joined;
    for (const std::string& a : c.args) joined += "[" + a + "]";
    SCOPED_TRACE(joined);
    const ParseResult r = ParseArguments(c.args);
    EXPECT_FALSE(r.options);
    EXPECT_FALSE(r.help);
    EXPECT_NE(r.error.find(c.mentions), std::string::npos) << r.error;
    // Matters for the --format value with a line break in it, which must not reach the error as it
    // was typed.
    EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
  }
}

TEST(OptionsTest, UsageNamesEveryOptionCommandAndTheTimingRule) {
  const std::string usage = UsageText();
  // Looked up as plain substrings, so the exact spacing and comma of "COM5 6, COM6 12" count.
  for (const char* word : {"--port",
                           "--baud",
                           "--address",
                           "--format",
                           "--trace",
                           "--quiet",
                           "--count",
                           "--interval",
                           "--timeout",
                           "--allow-loss",
                           "--help",
                           "--profile",
                           "--eu",
                           "ports",
                           "read",
                           "watch",
                           "write-ao",
                           "set-address",
                           "set-baud",
                           "scan",
                           "wait",
                           "COM5 6, COM6 12",
                           "network port counts as"})
    EXPECT_NE(usage.find(word), std::string::npos) << word;
}

// A profile's file for the run; removed with the test.
class ProfileFile {
 public:
  explicit ProfileFile(const std::string& text) {
    // mkstemp writes the chosen name over the X's, so `name` has to be a writable array and not a
    // pointer to a literal. It also creates the file, so each object gets a path of its own.
    char name[] = "/tmp/kelmctl-profile-XXXXXX";
    const int fd = ::mkstemp(name);
    EXPECT_GE(fd, 0);
    ::close(fd);
    path_ = name;
    // The unnamed stream is closed at the end of this statement, so the text is written out before
    // a test parses the file.
    std::ofstream(path_) << text;
  }
  ~ProfileFile() { std::remove(path_.c_str()); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// A device the system's port list takes as typed.
const std::string kDevice = test_support::kOnWindows ? "COM8" : "/dev/ttyUSB3";

// Uses kDevice, which must stay defined above it: these globals are initialised in the order they
// stand. AO-1 and AO-2 take 1000 raw steps per V; AO-3 and AO-4 spread 4 to 20 mA over 0 to 4095,
// about 256 steps per mA.
const std::string kProfile = R"({"port": ")" + kDevice + R"(", "baud": 9600, "address": 7,
  "AO-1": {"raw": [0, 10000], "eu": [0, 10], "unit": "V"},
  "AO-2": {"raw": [0, 10000], "eu": [0, 10], "unit": "V"},
  "AO-3": {"raw": [0, 4095], "eu": [4, 20], "unit": "mA"},
  "AO-4": {"raw": [0, 4095], "eu": [4, 20], "unit": "mA"}})";

TEST(OptionsTest, AProfileSetsTheDefaultsAndTheCommandLineWinsWhereverItStands) {
  const ProfileFile f(kProfile);
  Options o = Parsed({"--profile", f.Path(), "read"});
  EXPECT_EQ(o.port.typed, kDevice);
  EXPECT_EQ(o.baudPosition, 4);
  EXPECT_FALSE(o.baudGiven) << "the profile's rate is no --baud";
  EXPECT_EQ(o.address, 7);
  ASSERT_TRUE(o.profile);
  // The profile maps outputs and no input, so entry 4 belongs to an output.
  EXPECT_TRUE(o.profile->maps[4]);
  // The profile stands between --port and --baud: options on either side of it have to win, so the
  // order of the arguments must not decide.
  o = Parsed(
      {"--port", "COM2", "--address", "3", "read", "--profile=" + f.Path(), "--baud", "38400"});
  EXPECT_EQ(o.port.position, 1);
  // Choosing COM2 also has to clear the device text that came from the profile, or `typed` would
  // still name that device.
  EXPECT_TRUE(o.port.typed.empty());
  EXPECT_EQ(o.address, 3);
  EXPECT_EQ(o.baudPosition, 0);
}

// The profile's options are the typed port's text; the command line's line
// options add to them, and all of them must suit the port the run opens.
TEST(OptionsTest, TheProfilesPortOptionsAreDefaultsTheLineOptionsAddTo) {
  const ProfileFile f(R"({"port": ")" + kDevice + R"(", "options": "rs485&delay-before=2"})");
  Options o = Parsed({"--profile", f.Path(), "read"});
  // With rs485 and no RTS key the second value is on and the third off; --rts-after-send below
  // swaps the two and keeps the profile's delay of 2.
  EXPECT_EQ(o.lineOptions.rs485, (serial::Rs485Settings{true, true, false, 2, 0, false}));
  EXPECT_FALSE(o.lineOptions.echo);
  o = Parsed({"--profile", f.Path(), "--echo", "--rts-after-send", "read"});
  EXPECT_EQ(o.lineOptions.rs485, (serial::Rs485Settings{true, false, true, 2, 0, false}))
      << "an RS-485 key needs no --rs485 when the profile has it";
  EXPECT_TRUE(o.lineOptions.echo);
  // The error names the profile's options as the source, since the command line itself holds no
  // RS-485 key.
  EXPECT_EQ(ParseArguments({"--profile", f.Path(), "--port", "tcp://127.0.0.1:7012", "read"}).error,
            "the profile's options with --port \"tcp://127.0.0.1:7012\": rs485 is set on the "
            "device server's own line, not on a network port");
}

TEST(OptionsTest, WriteAoInUnitsGoesThroughTheAoMaps) {
  const ProfileFile f(kProfile);
  // 12 mA is halfway through the span of 4 to 20: 8 / 16 * 4095 = 2047.5, rounded to 2048. 2.5 V
  // at 1000 steps per V gives 2500.
  EXPECT_EQ(Parsed({"--profile", f.Path(), "write-ao", "--eu", "2.5", "10", "12", "4"}).aoValues,
            (std::array<int32_t, 4>{2500, 10000, 2048, 0}));
  // Values beyond the map's ends are carried on along the same line: -1 V gives -1000, and 3 mA
  // gives -1 / 16 * 4095 = -255.9, rounded to -256. "--" ends the options before the value with
  // the minus.
  EXPECT_EQ(
      Parsed({"--profile", f.Path(), "write-ao", "--eu", "--", "-1", "0", "20", "3"}).aoValues,
      (std::array<int32_t, 4>{-1000, 0, 4095, -256}));
}

TEST(OptionsTest, ProfilesAndValuesInUnitsThatCannotBeTakenAreRefused) {
  const ProfileFile f(kProfile);
  const ProfileFile partial(R"({"AO-1": {"raw": [0, 10000], "eu": [0, 10], "unit": "V"}})");
  // Equal raw ends leave no span to divide by, so no scale follows from them.
  const ProfileFile bad(R"({"AI-1": {"raw": [5, 5], "eu": [4, 20]}})");
  // 400 mA gives (400 - 4) / 16 * 4095 = 101351.25, past the limit of 65535. An empty value, which
  // plain write-ao takes as 0, is refused with --eu, and a value must come without its unit.
  const std::vector<BadCase> cases = {
      {{"--profile", "/nonexistent/p.json", "read"},
       test_support::kOnWindows
           ? "--profile: /nonexistent/p.json: cannot read: "  // then the system's words
           : "--profile: /nonexistent/p.json: cannot read: No such file or directory"},
      {{"--profile", bad.Path(), "read"}, ": AI-1.raw: both raw values are 5"},
      {{"--profile", "", "read"}, "--profile is empty"},
      {{"--profile", f.Path(), "ports"}, "--profile does not apply to ports"},
      {{"write-ao", "--eu", "1", "2", "3", "4"}, "write-ao --eu needs --profile"},
      {{"--eu", "read"}, "--eu does not apply to read"},
      {{"--profile", partial.Path(), "write-ao", "--eu", "1", "2", "3", "4"},
       "write-ao --eu: AO-2 has no map in"},
      {{"--profile", f.Path(), "write-ao", "--eu", "1", "2", "3", "400"},
       "write-ao AO-4: \"400\" mA gives raw 101351, outside -32768..65535"},
      {{"--profile", f.Path(), "write-ao", "--eu", "1", "2", "", "4"},
       "write-ao AO-3 is empty (a value in mA)"},
      {{"--profile", f.Path(), "write-ao", "--eu", "1", "2 V", "3", "4"},
       "write-ao AO-2: \"2 V\" is not a number (a value in V)"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.args.back());
    const ParseResult r = ParseArguments(c.args);
    EXPECT_FALSE(r.options);
    EXPECT_NE(r.error.find(c.mentions), std::string::npos) << r.error;
  }
}

}  // namespace
}  // namespace cli
