#include "config/config_commands.h"

#include <span>
#include <vector>

namespace config {
namespace {

Frame CommandFrame(modbus::CrcRegister& crc, uint8_t code, uint8_t value) {
  Frame f{kConfigAddress, code, value, 0x00, 0x00};
  modbus::CloseFrame(crc, f);
  return f;
}

// Closing the port throws away whatever the module still had on its way; the
// reopen starts with an empty buffer and the settings the port last took.
serial::Error Restart(serial::SerialPortControl& port) {
  if (serial::Error e = port.SetPortOpen(false)) return e;
  return port.SetPortOpen(true);
}

// Every table entry outside the filled positions counts as factor 0: one pass.
int32_t PortFactor(const serial::Link& link) {
  return link.TimingFactor().value_or(0);
}

serial::Error SendAndPause(serial::SerialPortControl& port, const Frame& frame, Pause& pause,
                           int32_t factor) {
  if (serial::Error e = port.Output(frame)) return e;
  pause.Run(factor);
  return {};
}

}  // namespace

Frame SetAddressFrame(modbus::CrcRegister& crc, uint8_t newAddress) {
  return CommandFrame(crc, kSetAddress, newAddress);
}

Frame SetBaudFrame(modbus::CrcRegister& crc, uint8_t baudCode) {
  return CommandFrame(crc, kSetBaud, baudCode);
}

// The checksum covers only FF 22 and sits in bytes 2-3; byte 4 travels as 0x00.
Frame QueryAddressFrame(modbus::CrcRegister& crc) {
  Frame f{kConfigAddress, kQueryAddress, 0x00, 0x00, 0x00};
  modbus::CloseFrame(crc, std::span(f).first<4>());
  return f;
}

serial::Error SetModuleAddress(modbus::CrcRegister& crc, serial::Link& link, uint8_t newAddress,
                               Pause& pause) {
  serial::SerialPortControl& port = link.RS232;
  const Frame frame = SetAddressFrame(crc, newAddress);
  if (serial::Error e = SendAndPause(port, frame, pause, PortFactor(link))) return e;
  // The module's reply is not looked at; it is only taken off the line.
  const int16_t waiting = port.InBufferCount();
  if (!port.LastError().ok()) return port.LastError();
  port.SetInputLen(waiting);
  port.Input();
  return Restart(port);
}

serial::Error SetModuleBaud(modbus::CrcRegister& crc, serial::Link& link, uint8_t baudCode,
                            const std::string& baudText, Pause& pause) {
  serial::SerialPortControl& port = link.RS232;
  // A text the port can never take is refused before the module is told to
  // move: otherwise module and tool would end up at different rates.
  const std::string settings = serial::SettingsText(baudText);
  serial::LineSettings parsed;
  if (serial::Error e = serial::ParseSettings(settings, parsed)) return e;
  const Frame frame = SetBaudFrame(crc, baudCode);
  // The module switches only after it has taken the frame at the old rate.
  if (serial::Error e = SendAndPause(port, frame, pause, PortFactor(link))) return e;
  if (serial::Error e = port.SetSettings(settings)) return e;
  return Restart(port);
}

namespace {

// One position of the scan. Only exactly five waiting bytes after the pause
// are an answer; whatever else waits is taken off the line so that it cannot
// join the answer at the next rate.
serial::Error TryPosition(modbus::CrcRegister& crc, serial::Link& link, const std::string& text,
                          int32_t factor, Pause& pause, std::optional<uint8_t>& address) {
  serial::SerialPortControl& port = link.RS232;
  if (serial::Error e = port.SetSettings(serial::SettingsText(text))) return e;
  if (serial::Error e = SendAndPause(port, QueryAddressFrame(crc), pause, factor)) return e;
  const int16_t first = port.InBufferCount();
  const int16_t second = port.InBufferCount();
  if (!port.LastError().ok()) return port.LastError();
  port.SetInputLen(second);
  const std::vector<uint8_t> reply = port.Input();
  if (first == 5 && reply.size() >= 3) address = reply[2];
  return {};
}

}  // namespace

ScanResult ScanForModule(modbus::CrcRegister& crc, serial::Link& link,
                         const std::function<std::string(int position)>& selectRate, Pause& pause) {
  constexpr int kPositions = 6;
  ScanResult result;
  for (int p = 0; p < kPositions; ++p) {
    std::optional<uint8_t> address;
    const std::string text = selectRate(p);
    result.error =
        TryPosition(crc, link, text, link.DelayFactor[static_cast<size_t>(p)], pause, address);
    if (result.error) return result;
    if (address) {
      result.position = p;
      result.address = *address;
      return result;
    }
  }
  return result;
}

}  // namespace config
