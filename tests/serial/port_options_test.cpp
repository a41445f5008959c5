// The line options' text: what a typed port's query part, kelmctl's options
// and a profile say, read into the options and written back.
#include "serial/port_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "serial/discovery.h"

#include "tests/support/platform.h"

namespace serial {
namespace {

// The mode itself is always on here; the arguments follow the order of the RS-485 settings'
// fields.
PortOptions Rs485(bool onSend, bool afterSend, uint32_t before, uint32_t after, bool rx) {
  PortOptions o;
  o.rs485 = {true, onSend, afterSend, before, after, rx};
  return o;
}

PortOptions Flags(bool echo, bool lowLatency) {
  PortOptions o;
  o.echo = echo;
  o.lowLatency = lowLatency;
  return o;
}

// The text written back may differ from the one read, since the same options can be typed in
// several ways.
struct TextCase {
  const char* text;
  PortOptions options;
  const char* written;  // the text PortOptionsText gives back
};

TEST(PortOptionsText, ReadsEachKeyAndWritesItBackTheSameWay) {
  // Writing uses one fixed order and lower case, whatever was typed, and leaves out what rs485
  // already implies: rts-on-send is the default, so it is not written, and neither is a delay of
  // 0.
  const TextCase cases[] = {
      {"", {}, ""},
      {"rs485", Rs485(true, false, 0, 0, false), "rs485"},
      {"rs485&rts-on-send", Rs485(true, false, 0, 0, false), "rs485"},
      {"rs485&rts-after-send&delay-before=2", Rs485(false, true, 2, 0, false),
       "rs485&rts-after-send&delay-before=2"},
      {"delay-after=100&rx-during-tx&rs485", Rs485(true, false, 0, 100, true),
       "rs485&delay-after=100&rx-during-tx"},
      {"echo", Flags(true, false), "echo"},
      {"low-latency&echo", Flags(true, true), "echo&low-latency"},
      {"RS485&Echo&Delay-Before=07",
       [] {
         // RS-485 together with echo, which neither helper builds. The row also shows that keys
         // ignore case and that 07 is read as 7.
         PortOptions o = Rs485(true, false, 7, 0, false);
         o.echo = true;
         return o;
       }(),
       "rs485&delay-before=7&echo"},
  };
  for (const TextCase& c : cases) {
    // Fresh for each case, because parsing adds to the options it is given.
    PortOptions read;
    const Error e = ParsePortOptionsText(c.text, read);
    ASSERT_FALSE(e) << c.text << ": " << e.Text();
    EXPECT_TRUE(SameLineOptions(read, c.options)) << c.text;
    EXPECT_EQ(PortOptionsText(read), c.written) << c.text;
    PortOptions again;
    // What was written must read back to the same options, or a stored text would change the
    // port's setup.
    ASSERT_FALSE(ParsePortOptionsText(PortOptionsText(read), again)) << c.text;
    EXPECT_TRUE(SameLineOptions(again, read)) << c.text;
  }
}

TEST(PortOptionsText, KeysAddToTheOptionsGivenAndLeaveTheLineAlone) {
  PortOptions o = ModuleLine(9600);
  o.echo = true;
  ASSERT_FALSE(ParsePortOptionsText("rs485", o));
  EXPECT_TRUE(o.echo) << "kept from before";
  EXPECT_TRUE(o.rs485.enabled);
  // The text has no keys for rate or framing here, so the 9600 line given by the caller has to
  // come through untouched.
  EXPECT_EQ(o.line, ModuleLine(9600).line);
}

struct RefusalCase {
  const char* text;
  // Fragments and not whole messages, so the wording around them may change.
  std::vector<std::string> said;  // each must be in the message
};

TEST(PortOptionsText, RefusesWhatItDoesNotKnowNamingIt) {
  // Unknown keys are gathered into one message, without their values: "foo&echo&bar=1" names foo
  // and bar and passes over echo. Both ends of 0..100 are allowed, as 100 is read in the test
  // above and 101 is refused here. A repeated key is found whatever its case.
  const RefusalCase cases[] = {
      {"rs-485", {"unknown port option \"rs-485\"", "known: rs485, rts-on-send"}},
      {"foo&echo&bar=1", {"unknown port options \"foo\", \"bar\""}},
      {"echo=1", {"echo takes no value"}},
      {"delay-before=2", {"delay-before is an RS-485 setting: give rs485 as well"}},
      {"rts-after-send", {"give rs485 as well"}},
      {"rs485&delay-before", {"delay-before needs a value", "0..100 ms"}},
      {"rs485&delay-after=101", {"delay-after takes 0..100 ms"}},
      {"rs485&delay-after=-1", {"delay-after takes 0..100 ms"}},
      {"rs485&delay-after=2ms", {"delay-after takes 0..100 ms"}},
      {"rs485&echo&RS485", {"rs485 is given twice"}},
      {"rs485&&echo", {"an empty option"}},
      {"echo&", {"an empty option"}},
      {"rs485&rts-on-send&rts-after-send", {"exclude each other"}},
  };
  for (const RefusalCase& c : cases) {
    // Starts with low latency on, so both a reset to defaults and a half-applied text would show.
    // In "rs485&delay-after=101" the first key is good and must still not be kept.
    PortOptions o = Flags(false, true);
    const Error e = ParsePortOptionsText(c.text, o);
    ASSERT_TRUE(e) << c.text;
    EXPECT_EQ(e.kind, ErrorKind::SettingsRefused) << c.text;
    for (const std::string& part : c.said)
      EXPECT_NE(e.osMessage.find(part), std::string::npos) << c.text << ": " << e.osMessage;
    EXPECT_TRUE(SameLineOptions(o, Flags(false, true))) << c.text << ": a refusal changes nothing";
  }
}

TEST(TypedPort, SplitsTheDeviceFromItsOptionsAtTheFirstQuestionMark) {
  EXPECT_EQ(SplitTypedPort("/dev/ttyS1").device, "/dev/ttyS1");
  EXPECT_FALSE(SplitTypedPort("/dev/ttyS1").hasOptions);
  const TypedPortParts p = SplitTypedPort("/dev/ttyS1?rs485&delay-before=2");
  EXPECT_EQ(p.device, "/dev/ttyS1");
  EXPECT_EQ(p.options, "rs485&delay-before=2");
  EXPECT_TRUE(p.hasOptions);
  // Only the first question mark splits; a later one stays in the options, where the parser has to
  // judge it.
  EXPECT_EQ(SplitTypedPort("tcp://h:1?echo?x").options, "echo?x");
}

// On the system's own devices: a path on Linux, a COM port on Windows.
TEST(TypedPort, TheCheckReadsTheOptionsAsTheOpenWill) {
  const std::string device = test_support::kOnWindows ? "COM7" : "/dev/ttyS1";
  const std::string other = test_support::kOnWindows ? "\\\\.\\COM12" : "/dev/serial/by-id/usb-x";
  // The second argument says where the text came from and leads the message, as the check on the
  // unknown option below shows.
  EXPECT_FALSE(CheckTypedPort(device + "?rs485&rts-after-send", "--port"));
  EXPECT_FALSE(CheckTypedPort(other + "?echo&low-latency", "--port"));
  EXPECT_FALSE(CheckTypedPort("tcp://127.0.0.1:7012?echo", "--port"));
  const Error unknown = CheckTypedPort(device + "?rs485&termination", "--port");
  ASSERT_TRUE(unknown);
  EXPECT_NE(unknown.Text().find("--port: \"" + device +
                                "?rs485&termination\": unknown port option \"termination\""),
            std::string::npos)
      << unknown.Text();
  // RS-485 and low latency concern a line this machine drives itself, so they are refused for a
  // network port, while echo is accepted on one above.
  for (const char* network :
       {"tcp://127.0.0.1:7012?rs485", "rfc2217://127.0.0.1:2217?low-latency"}) {
    const Error e = CheckTypedPort(network, "the port list");
    ASSERT_TRUE(e) << network;
    EXPECT_NE(e.Text().find("device server's own line"), std::string::npos) << e.Text();
  }
  EXPECT_TRUE(CheckTypedPort("?rs485", "--port")) << "no device before the options";
  // The same option passes above with a port number in the address, so only the missing number can
  // be the reason here.
  EXPECT_TRUE(CheckTypedPort("tcp://127.0.0.1?echo", "--port")) << "no port number";
}

// The fields run: enabled, RTS on send, RTS after send, delay before, delay after, receiver on
// while sending. So {true, false, true, 0, 1, true} reads as RTS high after sending, 0 ms before
// and 1 ms after, with the receiver on.
TEST(Rs485Text, SaysWhatTheDriverRuns) {
  EXPECT_EQ(Rs485Text({}), "RS-485 off");
  EXPECT_EQ(Rs485Text({true, true, false, 2, 0, false}),
            "RS-485 (RTS high while sending, 2 ms before, 0 ms after, receiver off while sending)");
  EXPECT_EQ(Rs485Text({true, false, true, 0, 1, true}),
            "RS-485 (RTS high after sending, 0 ms before, 1 ms after, receiver on while sending)");
}

}  // namespace
}  // namespace serial
