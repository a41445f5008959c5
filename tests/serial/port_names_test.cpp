/*
 * Checks which device path a COM number stands for away from Windows, where the test is skipped.
 * Each case gives a number, a set of environment variables and the path expected, and the test
 * hands DevicePathForPort a lookup over that set in place of the real environment. An empty path
 * means that the number has no device.
 */
#include "serial/port_names.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

#include "tests/support/platform.h"

namespace serial {
namespace {

struct PortCase {
  int port;
  std::map<std::string, std::string> env;
  std::string expected;
};

// "COM3 with TOLVANE_COM3=... -> /dev/ttyUSB0" in the test's name.
void PrintTo(const PortCase& c, std::ostream* out) {
  *out << "COM" << c.port;
  for (const auto& [name, value] : c.env) *out << " with " << name << "=" << value;
  *out << " -> " << (c.expected.empty() ? "nothing" : c.expected);
}

class DevicePathTest : public testing::TestWithParam<PortCase> {};

TEST_P(DevicePathTest, MapsComNumberToDevice) {
  TOLVANE_SKIP_ON_WINDOWS("COMn is \\\\.\\COMn there: win32_ports_test");
  const PortCase& c = GetParam();
  // A missing name gives nullptr and a set but empty one gives "", so both can be tested. The
  // pointer stays valid because the map belongs to the case.
  const EnvLookup env = [&c](const char* name) -> const char* {
    const auto it = c.env.find(name);
    return it == c.env.end() ? nullptr : it->second.c_str();
  };
  EXPECT_EQ(DevicePathForPort(c.port, env), c.expected);
}

// Without a variable COMn is ttyS(n-1), so 12 gives ttyS11. Numbers below 1 give nothing, even
// with a variable set.
INSTANTIATE_TEST_SUITE_P(
    Cases, DevicePathTest,
    testing::Values(PortCase{1, {}, "/dev/ttyS0"}, PortCase{6, {}, "/dev/ttyS5"},
                    PortCase{12, {}, "/dev/ttyS11"},
                    PortCase{1, {{"TOLVANE_COM1", "/dev/ttyUSB0"}}, "/dev/ttyUSB0"},
                    PortCase{3,
                             {{"TOLVANE_COM3", "/dev/serial/by-id/usb-FTDI_A1-if00-port0"}},
                             "/dev/serial/by-id/usb-FTDI_A1-if00-port0"},
                    // Only the variable of this port counts.
                    PortCase{2, {{"TOLVANE_COM1", "/dev/ttyUSB0"}}, "/dev/ttyS1"},
                    PortCase{1, {{"TOLVANE_COM11", "/dev/ttyUSB4"}}, "/dev/ttyS0"},
                    // Set but empty is as good as unset.
                    PortCase{4, {{"TOLVANE_COM4", ""}}, "/dev/ttyS3"},
                    PortCase{0, {{"TOLVANE_COM0", "/dev/ttyUSB0"}}, ""}, PortCase{-1, {}, ""}));

}  // namespace
}  // namespace serial
