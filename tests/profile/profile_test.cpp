// Profiles: a good file in every key, the table of bad files and what is
// said of each (the file and the key named, nothing taken), and the text a
// save writes. The file itself, read and saved: profile_file_test.cpp.
#include "profile/profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/profile/example_profile.h"
#include "tests/support/platform.h"

namespace profile {
namespace {

using test_support::kOnWindows;

// The typed ports the system's port list takes, and its hint for the others.
const char* const kDevice = kOnWindows ? "COM7" : "/dev/ttyUSB0";
// Both port refusals in the table of bad files that are not about a COMn end with this text, so a
// change to the hint's wording is made here once. The tail with the network forms is the same on
// both systems. In the Windows branch the doubled backslashes are C++ escapes: the text itself
// reads \\.\COM12.
const std::string kTypeAPort =
    std::string(kOnWindows ? "type a port name (COM7, \\\\.\\COM12)"
                           : "type a device path (/dev/ttyUSB0, /dev/serial/by-id/...)") +
    ", tcp://HOST:PORT or rfc2217://HOST:PORT";

// Maps are indexed by channel: 0..3 are AI-1..AI-4 and 4..7 are AO-1..AO-4, so the example's AI-1,
// AI-4 and AO-1 are expected at 0, 3 and 4.
TEST(Profile, AGoodFileSetsEveryKeyItNames) {
  const Loaded l = ParseProfile(kExample, "p.json");
  ASSERT_TRUE(l.profile) << l.error;
  const Profile& p = *l.profile;
  EXPECT_EQ(p.port, "COM2") << "a COMn is written as the list writes it";
  EXPECT_EQ(p.baud, 9600u);
  // The file writes 7.0: a number with a point is taken when its value is whole, while 1.5 is
  // refused in the table below.
  EXPECT_EQ(p.address, 7);
  serial::PortOptions options;
  // The text says RS485&delay-before=2, which gives the first true and the 2. The second true is
  // named nowhere in it and must come with rs485 by itself.
  options.rs485 = {true, true, false, 2, 0, false};
  options.echo = true;
  EXPECT_EQ(p.options, options) << "read as a typed port's options are, keys in any case";
  EXPECT_TRUE(p.aoInUnits);
  ASSERT_TRUE(p.maps[0]);
  EXPECT_EQ(*p.maps[0], (text::UnitMap{{0, 4095}, {4, 20}, "mA", 2}));
  // This raw range runs downwards, from 4095 to 0, and has to keep that order: a falling range is
  // a valid map, and what is refused is two equal ends.
  ASSERT_TRUE(p.maps[3]);
  EXPECT_EQ(*p.maps[3], (text::UnitMap{{4095, 0}, {-50, 150.5}, "°C", 2}))
      << "decimals default to 2";
  EXPECT_EQ(*p.maps[4], (text::UnitMap{{0, 10000}, {0, 10}, "V", 3}));
  // AI-2, AI-3 and AO-2..AO-4 are not in the example, and a channel that is not named has no map,
  // not one with default values.
  for (size_t c : {1, 2, 5, 6, 7}) EXPECT_FALSE(p.maps[c]) << c;
}

// No key is required, so an object without any is a valid profile equal to a default one; a file
// of no bytes is refused as not JSON.
TEST(Profile, AnEmptyProfileSetsNothing) {
  const Loaded l = ParseProfile("{}", "p.json");
  ASSERT_TRUE(l.profile) << l.error;
  EXPECT_EQ(*l.profile, Profile());
}

TEST(Profile, TypedPortsAndTheirForms) {
  for (const char* port : {kDevice, kOnWindows ? "COM12" : "/dev/serial/by-id/usb-FTDI-if00-port0",
                           "tcp://127.0.0.1:7012", "rfc2217://[::1]:2217", "COM6"}) {
    // The port goes between the quotes as it is, without JSON escaping. A port added to the list
    // with a backslash or a quote in it would need escaping first.
    const Loaded l = ParseProfile(std::string(R"({"port": ")") + port + R"("})", "p.json");
    ASSERT_TRUE(l.profile) << l.error;
    EXPECT_EQ(l.profile->port, port);
  }
}

// One refused file: its whole content, and the whole message, which starts with the name given to
// ParseProfile.
struct BadFile {
  std::string text;
  std::string message;
};

// Messages are compared in full, the JSON parser's own words and columns included, so a parser
// that words its errors differently changes these cases. Columns count from 1: in {"baud": 9600,}
// the brace that should be a key is the 15th character.
TEST(Profile, BadFilesAreRefusedNamingTheFileAndTheKey) {
  // Some cases hang on how the file is read. The number 1e999 overflows in the JSON parser, so
  // that message names no key. In the case with options ahead of port, the two still have to be
  // checked against each other, whichever comes first. COM7 is refused off Windows, where
  // COM1..COM6 are the names taken; on Windows it is a real port, and COM0 stands in the case
  // instead.
  const std::vector<BadFile> cases = {
      {"",
       "p.json: not JSON: parse error at line 1, column 1: syntax error while parsing value - "
       "unexpected end of input; expected '[', '{', or a literal"},
      {R"({"baud": 9600,})",
       "p.json: not JSON: parse error at line 1, column 15: syntax error "
       "while parsing object key - unexpected '}'; expected string literal"},
      {"[1, 2]",
       "p.json: not a profile: the file holds array, not an object of keys (port, baud, "
       "address, options, ao_in_units, AI-1..AI-4, AO-1..AO-4)"},
      {R"({"colour": "red"})",
       "p.json: colour: not a key of a profile (port, baud, address, "
       "options, ao_in_units, AI-1..AI-4, AO-1..AO-4)"},
      {R"({"AI-5": {}})",
       "p.json: AI-5: not a key of a profile (port, baud, address, options, "
       "ao_in_units, AI-1..AI-4, AO-1..AO-4)"},
      {R"({"baud": 9600, "baud": 19200})", "p.json: baud: given twice"},
      {R"({"AI-1": {"raw": [0, 1], "eu": [0, 1], "unit": "V", "unit": "mV"}})",
       "p.json: AI-1.unit: given twice"},
      {kOnWindows ? R"({"port": "COM0"})" : R"({"port": "COM7"})",
       std::string("p.json: port: \"") + (kOnWindows ? "COM0" : "COM7") +
           "\" is not one of COM1..COM6"},
      {R"({"port": "ttyUSB0"})", "p.json: port: \"ttyUSB0\" is not a port; " + kTypeAPort},
      {R"({"port": "tcp://host"})", "p.json: port: \"tcp://host\" has no :PORT; " + kTypeAPort},
      {R"({"port": 1})", "p.json: port: 1 is not a text"},
      {R"({"baud": "19200"})",
       "p.json: baud: \"19200\" is not a number (38400 28800 19200 14400 9600 4800)"},
      {R"({"baud": 57600})", "p.json: baud: 57600 is not one of 38400 28800 19200 14400 9600 4800"},
      {R"({"address": 0})", "p.json: address: 0 is not a whole number in 1..255"},
      {R"({"address": 1.5})", "p.json: address: 1.5 is not a whole number in 1..255"},
      {R"({"address": null})", "p.json: address: null is not a number (1..255)"},
      {R"({"ao_in_units": 1})", "p.json: ao_in_units: 1 is not true or false"},
      {R"({"options": 5})", "p.json: options: 5 is not a text"},
      {R"({"options": "rs485&ecko"})",
       "p.json: options: unknown port option \"ecko\" (known: rs485, rts-on-send, "
       "rts-after-send, delay-before, delay-after, rx-during-tx, echo, low-latency)"},
      {R"({"options": "delay-before=2"})",
       "p.json: options: delay-before is an RS-485 setting: give rs485 as well"},
      {R"({"options": "rs485&delay-after=101"})",
       "p.json: options: \"delay-after=101\": delay-after takes 0..100 ms"},
      {R"({"port": "tcp://127.0.0.1:7012", "options": "rs485"})",
       "p.json: options: \"rs485\" with the port \"tcp://127.0.0.1:7012\": rs485 is set on the "
       "device server's own line, not on a network port"},
      {std::string(R"({"options": "echo", "port": ")") + kDevice + R"(?echo"})",
       std::string("p.json: options: \"echo\" with the port \"") + kDevice +
           "?echo\": echo is given twice"},
      {R"({"AI-1": [0, 4095]})",
       "p.json: AI-1: [0,4095] is not an object (raw, eu, unit, decimals)"},
      {R"({"AI-1": {"raw": [0, 4095]}})",
       "p.json: AI-1: eu is missing: a map needs raw: [r0, r1] and eu: [e0, e1]"},
      {R"({"AI-1": {"eu": [4, 20]}})",
       "p.json: AI-1: raw is missing: a map needs raw: [r0, r1] and eu: [e0, e1]"},
      {R"({"AI-1": {"raw": [100, 100], "eu": [4, 20]}})",
       "p.json: AI-1.raw: both raw values are 100: a range of zero width maps no value (give two "
       "different raw values)"},
      {R"({"AO-2": {"raw": [0, 4095], "eu": [5, 5]}})",
       "p.json: AO-2.eu: both values in units are 5: every raw value would show the same (give "
       "two different values)"},
      {R"({"AI-1": {"raw": ["0", 4095], "eu": [4, 20]}})",
       "p.json: AI-1.raw[0]: \"0\" is not a number"},
      {R"({"AI-1": {"raw": [0, 4095], "eu": [4, true]}})",
       "p.json: AI-1.eu[1]: true is not a number"},
      {R"({"AI-1": {"raw": [0, 1e999], "eu": [4, 20]}})",
       "p.json: not JSON: number overflow parsing '1e999'"},
      {R"({"AI-1": {"raw": [0, 1, 2], "eu": [4, 20]}})",
       "p.json: AI-1.raw: [0,1,2] is not a list of two numbers"},
      {R"({"AI-1": {"raw": [0, 1], "eu": [4, 20], "unit": 5}})",
       "p.json: AI-1.unit: 5 is not a text"},
      {R"({"AI-1": {"raw": [0, 1], "eu": [4, 20], "unit": "m\nA"}})",
       "p.json: AI-1.unit: \"m\\x0AA\" holds a control character"},
      {R"({"AI-1": {"raw": [0, 1], "eu": [4, 20], "decimals": 2.5}})",
       "p.json: AI-1.decimals: 2.5 is not a whole number in 0..9"},
      {R"({"AI-1": {"raw": [0, 1], "eu": [4, 20], "scale": 2}})",
       "p.json: AI-1.scale: not a key of a channel (raw, eu, unit, decimals)"},
      {"{\"port\": \"/dev/tty\xFF\"}",
       "p.json: not JSON: parse error at line 1, column 19: syntax error while parsing value - "
       "invalid string: ill-formed UTF-8 byte; last read: '\"/dev/tty\\xFF'"},
      // The first problem in the file's order is the one said.
      {R"({"baud": 1, "address": 0})",
       "p.json: baud: 1 is not one of 38400 28800 19200 14400 9600 4800"},
  };
  for (const BadFile& c : cases) {
    // Names the file's text in a failure, as the checks below do not say which case they belong
    // to.
    SCOPED_TRACE(c.text);
    const Loaded l = ParseProfile(c.text, "p.json");
    EXPECT_FALSE(l.profile);
    EXPECT_EQ(l.error, c.message);
    // The window's words say the same: it translates what kelmctl prints.
    EXPECT_EQ(text::English(l.reason), l.error);
    EXPECT_NE(l.reason.context, nullptr) << "words the window can translate";
  }
}

// The layout is compared to the byte: a key to a line, each channel's map on one line without
// spaces, and a line break at the end. Channels without a map are left out.
TEST(Profile, TheTextIsTheDocumentedLayout) {
  Profile p;
  p.port = "COM1";
  p.baud = 19200;
  p.address = 1;
  // Three options are set here and three are written, in a fixed order. The other RS-485 settings
  // keep their defaults and stay out of the text.
  p.options.rs485.enabled = true;
  p.options.rs485.delayBeforeSendMs = 3;
  p.options.lowLatency = true;
  p.maps[0] = text::UnitMap{{0, 4095}, {4, 20}, "mA", 2};
  // A value in units is written as short as it can be: 2.5 keeps its fraction and 0 gets no point,
  // whatever the map's decimals say.
  p.maps[4] = text::UnitMap{{0, 10000}, {0, 2.5}, "V", 3};
  EXPECT_EQ(ProfileText(p), R"({
  "port": "COM1",
  "baud": 19200,
  "address": 1,
  "options": "rs485&delay-before=3&low-latency",
  "ao_in_units": false,
  "AI-1": {"raw":[0,4095],"eu":[4,20],"unit":"mA","decimals":2},
  "AO-1": {"raw":[0,10000],"eu":[0,2.5],"unit":"V","decimals":3}
}
)");
  // With nothing set, port, baud and address are left out, while options and ao_in_units are still
  // written, as an empty text and false.
  EXPECT_EQ(ProfileText(Profile()), "{\n  \"options\": \"\",\n  \"ao_in_units\": false\n}\n");
}

}  // namespace
}  // namespace profile
