// What happened to one exchange with the module, in one vocabulary for the
// lamp's tooltip, the command messages, kelmctl and the line monitor.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "modbus/master.h"
#include "serial/error.h"
#include "text/words.h"

namespace session {

enum class OutcomeKind {
  Good,
  NoReply,     // nothing came within the bound
  ShortReply,  // some bytes came, fewer than the reply needs
  BadChecksum,
  OtherAddress,      // a reply from another bus address
  WrongFunction,     // a reply with another function code
  Exception,         // address, function | 0x80, code, CRC
  BadEcho,           // a write reply that does not echo start and count
  EchoOfRequest,     // the bytes begin with the request's own: the line echoes
  NotAddressAnswer,  // bytes after an address query that do not start FF 22
  PortError,         // the port failed or was lost; reopen to recover
  NotOpen,           // the port is closed: nothing sent
  Refused,           // an argument outside the limits: nothing sent
  Cancelled,         // the wait was ended by CLOSE COM, Ctrl-C or closing the window
};

struct Outcome {
  OutcomeKind kind = OutcomeKind::NotOpen;
  uint8_t exceptionCode = 0;  // Exception
  uint8_t replyAddress = 0;   // OtherAddress
  // PortError: the OS's words; Refused: what was refused; EchoOfRequest:
  // what else the bytes may be.
  std::string osMessage;
  // The same reason as words the window translates, where this system wrote
  // them; empty where osMessage is the system's own.
  text::Words detail;
  bool portLost = false;                   // PortError: the device is gone; reopen to recover
  std::chrono::microseconds roundTrip{0};  // from the last byte sent to the last byte taken
  int32_t boundMs = 0;   // NoReply / ShortReply: the wait's bound in ms (factor x 200)
  std::string portName;  // "COM1", or the port as typed

  bool ok() const { return kind == OutcomeKind::Good; }
  // A reason in this system's words: osMessage holds its English.
  void SetDetail(text::Words words) {
    osMessage = text::English(words);
    detail = std::move(words);
  }
};

// From the master's result, with the timing the session measured.
Outcome OutcomeFromResult(const modbus::Result& result);
// From an error of the serial layer or a configuration step: None is Good,
// Cancelled and NotOpen their own kinds, everything else PortError with the
// error's words. DeviceLost, and NotFound (a port the step had open: the
// reopen after ADDR SET or BPS SET found it gone), are portLost; a device
// still there carries the whole text, with the port and the fix.
Outcome OutcomeFromError(const serial::Error& error);

// For people: "good reply in 12 ms", "no reply within 200 ms (COM1)",
// "checksum wrong", "reply from address 5", "exception 02: illegal data
// address", "not an address answer", "echo of the request: ...", "port
// lost: <OS message>", ...
std::string OutcomeText(const Outcome& outcome);
// The same as words the window translates.
text::Words OutcomeWords(const Outcome& outcome);
// Stable machine names for JSON and CSV: "good", "no_reply", "short_reply",
// "bad_checksum", "other_address", "wrong_function", "exception", "bad_echo",
// "echo_of_request", "not_address_answer", "port_error", "not_open",
// "refused", "cancelled".
const char* OutcomeName(OutcomeKind kind);
// Modbus exception names: 01 "illegal function", 02 "illegal data address",
// 03 "illegal data value", 04 "server device failure", 05 "acknowledge",
// 06 "server device busy", 08 "memory parity error", 0A "gateway path
// unavailable", 0B "gateway target failed to respond"; others "unknown exception".
const char* ExceptionName(uint8_t code);
text::Words ExceptionWords(uint8_t code);

}  // namespace session
