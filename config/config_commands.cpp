#include "config/config_commands.h"

#include <span>
#include <vector>

namespace config {
namespace {

Frame CommandFrame(uint8_t code, uint8_t value) {
  Frame f{kConfigAddress, code, value, 0x00, 0x00};
  modbus::CrcRegister crc;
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

serial::Error CancelledError(text::Words when) {
  return serial::MakeError(serial::ErrorKind::Cancelled, "", std::move(when));
}

serial::Error SendAndPause(serial::SerialPortControl& port, const Frame& frame, Pause& pause,
                           int32_t factor, Traffic& traffic) {
  if (pause.CancelRequested())
    return CancelledError(TOLVANE_WORDS("config", "cancelled before the frame was sent"));
  if (serial::Error e = port.Output(frame)) return e;
  traffic.sent.assign(frame.begin(), frame.end());
  traffic.sentAt = port.TimeSource().Now();
  if (!pause.Run(factor)) {
    traffic.cut = true;
    traffic.takenAt = port.TimeSource().Now();
    return CancelledError(TOLVANE_WORDS("config", "the pause after the frame was cut short"));
  }
  return {};
}

// Takes every waiting byte off the line; `counted` is what the count said.
serial::Error TakeWaiting(serial::SerialPortControl& port, int16_t counted, Traffic& traffic) {
  if (!port.LastError().ok()) return port.LastError();
  port.SetInputLen(counted);
  traffic.read = true;
  traffic.taken = port.Input();
  traffic.takenAt = port.TimeSource().Now();
  traffic.echo = port.Echo();
  return {};
}

}  // namespace

Frame SetAddressFrame(uint8_t newAddress) {
  return CommandFrame(kSetAddress, newAddress);
}

Frame SetBaudFrame(uint8_t baudCode) {
  return CommandFrame(kSetBaud, baudCode);
}

// The checksum covers only FF 22 and sits in bytes 2-3; byte 4 travels as 0x00.
Frame QueryAddressFrame() {
  Frame f{kConfigAddress, kQueryAddress, 0x00, 0x00, 0x00};
  modbus::CrcRegister crc;
  modbus::CloseFrame(crc, std::span(f).first<4>());
  return f;
}

StepResult SetAddress(serial::Link& link, uint8_t newAddress, Pause& pause) {
  serial::SerialPortControl& port = link.RS232;
  StepResult r;
  const Frame frame = SetAddressFrame(newAddress);
  r.error = SendAndPause(port, frame, pause, PortFactor(link), r.traffic);
  if (r.error) return r;
  // The module's reply is not looked at; it is only taken off the line.
  const int16_t waiting = port.InBufferCount();
  r.error = TakeWaiting(port, waiting, r.traffic);
  if (r.error) return r;
  r.error = Restart(port);
  return r;
}

StepResult SetBaud(serial::Link& link, uint8_t baudCode, const serial::PortOptions& options,
                   Pause& pause) {
  serial::SerialPortControl& port = link.RS232;
  StepResult r;
  // Settings the port can never take are refused before the module is told
  // to move: otherwise module and tool would end up at different rates.
  const std::string settings = serial::SettingsText(options.line);
  serial::LineSettings parsed;
  r.error = serial::ParseSettings(settings, parsed);
  if (r.error) return r;
  const Frame frame = SetBaudFrame(baudCode);
  // The module switches only after it has taken the frame at the old rate.
  r.error = SendAndPause(port, frame, pause, PortFactor(link), r.traffic);
  if (r.error) return r;
  r.error = port.SetSettings(settings);
  if (r.error) return r;
  r.error = Restart(port);
  return r;
}

// Everything waiting after the pause is taken off the line, so that it
// cannot join a later answer, and what was taken is judged as a whole: a
// right answer followed by stray bytes (one that arrived between the two
// counts, say) is still the module's answer.
QueryResult QueryAddress(serial::Link& link, int32_t factor, Pause& pause) {
  serial::SerialPortControl& port = link.RS232;
  QueryResult r;
  // Bytes left from before (the tail of the last poll's reply, a reply that
  // came too late) would join the answer and spoil its count of five, or make
  // five on their own; the port lets a frame still on its way end first, so
  // that it goes whole. A failed discard is not fatal by itself; a lost or
  // closed port is reported by the send.
  port.ClearInBuffer();
  r.error = SendAndPause(port, QueryAddressFrame(), pause, factor, r.traffic);
  if (r.error) return r;
  // The second count is what is taken: bytes still coming in during the
  // first one are taken with the rest.
  port.InBufferCount();
  const int16_t waiting = port.InBufferCount();
  r.error = TakeWaiting(port, waiting, r.traffic);
  if (r.error) return r;
  r.answer = ReadQueryAnswer(r.traffic.taken);
  return r;
}

ScanResult Scan(serial::Link& link, const std::array<serial::PortOptions, 6>& lines,
                const std::function<void(int position)>& trying, Pause& pause) {
  ScanResult result;
  for (int p = 0; p < static_cast<int>(lines.size()); ++p) {
    if (trying) trying(p);
    if (pause.CancelRequested()) {
      result.error = CancelledError(TOLVANE_WORDS("config", "cancelled before the next rate"));
      return result;
    }
    result.error = link.RS232.SetSettings(serial::SettingsText(lines[static_cast<size_t>(p)].line));
    if (result.error.kind == serial::ErrorKind::SettingsRefused) {
      result.skipped.push_back({p, result.error});
      result.traffic.emplace_back();
      result.error = {};
      continue;
    }
    if (result.error) return result;
    result.reached = p;
    QueryResult q = QueryAddress(link, link.DelayFactor[static_cast<size_t>(p)], pause);
    result.traffic.push_back(std::move(q.traffic));
    result.error = q.error;
    if (result.error) return result;
    if (q.answer.ok()) {
      result.position = p;
      result.address = q.answer.address;
      return result;
    }
  }
  // A port that runs none of the rates has not scanned at all.
  if (result.skipped.size() == lines.size()) result.error = result.skipped.front().why;
  return result;
}

}  // namespace config
