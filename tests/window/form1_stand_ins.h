// What stands in for the outside world around a Form1 on the in-memory line:
// the devices COMn resolves to, what discovery finds, the module's set-up.
// No GoogleTest, so that the screenshot tool builds with it too.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "serial/discovery.h"
#include "sim/kelm_module.h"

namespace window_test {

inline std::string FakeDevice(int port) {
  return "/dev/fake-com" + std::to_string(port);
}

// What COM1..COM6 stand for in these tests: COM1 an adapter (with the
// FTDI latency timer as it comes), COM2 an on-board port, the rest nothing.
inline std::vector<serial::ComPort> FakeComPorts() {
  std::vector<serial::ComPort> ports = {
      {1, "/dev/ttyUSB0", "FTDI FT232R USB UART, serial A50285BI (0403:6001)",
       "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", false, 16},
      {2, "/dev/ttyS0", "on-board serial port", "", false, {}}};
  for (int n = 3; n <= 6; ++n) ports.push_back({n, "", "no port", "", false, {}});
  return ports;
}

// The ports discovery finds behind those, and the system console, which no
// COMn stands for.
inline std::vector<serial::FoundPort> FakeFoundPorts() {
  return {{"/dev/ttyS0", "", "on-board serial port", true, false, {}},
          {"/dev/ttyS1", "", "system console (on-board serial port)", true, true, {}},
          {"/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
           "FTDI FT232R USB UART, serial A50285BI (0403:6001)", false, false, 16}};
}

// A module at `address`, 19200 baud, that holds `holding` and `input`.
inline sim::ModuleSetup ModuleAt(uint8_t address, std::vector<uint16_t> holding = {},
                                 std::vector<uint16_t> input = {}) {
  sim::ModuleSetup setup;
  setup.address = address;
  std::copy(holding.begin(), holding.end(), setup.tables.holding.begin());
  std::copy(input.begin(), input.end(), setup.tables.input.begin());
  return setup;
}

}  // namespace window_test
