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
// The labels in discovery's words, which a translated window translates:
// "FTDI FT232R USB UART, serial A50285BI (0403:6001)", "on-board serial port".
inline text::Words FakeAdapterLabel() {
  return text::Words("port label", "%1 (%2)")
      .Arg(text::Words("port label", "%1, serial %2").Arg("FTDI FT232R USB UART").Arg("A50285BI"))
      .Arg("0403:6001");
}
inline text::Words FakeOnBoardLabel() {
  return text::Words("port label", "on-board serial port");
}

inline std::vector<serial::ComPort> FakeComPorts() {
  std::vector<serial::ComPort> ports = {
      {1, "/dev/ttyUSB0", "", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
       false, 16},
      {2, "/dev/ttyS0", "", "", false, {}}};
  serial::Labelled(ports[0], FakeAdapterLabel());
  serial::Labelled(ports[1], FakeOnBoardLabel());
  for (int n = 3; n <= 6; ++n) {
    ports.push_back({n, "", "", "", false, {}});
    serial::Labelled(ports.back(), text::Words("port label", "no port"));
  }
  return ports;
}

// The ports discovery finds behind those, and the system console, which no
// COMn stands for.
inline std::vector<serial::FoundPort> FakeFoundPorts() {
  std::vector<serial::FoundPort> ports = {
      {"/dev/ttyS0", "", "", true, false, {}},
      {"/dev/ttyS1", "", "", true, true, {}},
      {"/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "", false,
       false, 16}};
  serial::Labelled(ports[0], FakeOnBoardLabel());
  serial::Labelled(ports[1],
                   text::Words("port label", "system console (%1)").Arg(FakeOnBoardLabel()));
  serial::Labelled(ports[2], FakeAdapterLabel());
  return ports;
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
