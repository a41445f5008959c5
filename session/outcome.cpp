#include "session/outcome.h"

#include <cstdio>

namespace session {
namespace {

using modbus::Status;

OutcomeKind KindOf(const modbus::Result& r) {
  switch (r.status) {
    case Status::Ok:
      return OutcomeKind::Good;
    case Status::InvalidArgument:
    case Status::NoTimingFactor:
      return OutcomeKind::Refused;
    case Status::PortError:
      return OutcomeKind::PortError;
    case Status::Timeout:
      return r.reply.empty() ? OutcomeKind::NoReply : OutcomeKind::ShortReply;
    case Status::ShortRead:
      return OutcomeKind::ShortReply;
    case Status::WrongAddress:
      return OutcomeKind::OtherAddress;
    case Status::WrongFunction:
      return OutcomeKind::WrongFunction;
    case Status::BadChecksum:
      return OutcomeKind::BadChecksum;
    case Status::BadEcho:
      return OutcomeKind::BadEcho;
    case Status::EchoOfRequest:
      return OutcomeKind::EchoOfRequest;
    case Status::Exception:
      return OutcomeKind::Exception;
    case Status::Cancelled:
      return OutcomeKind::Cancelled;
  }
  return OutcomeKind::PortError;
}

std::string Milliseconds(std::chrono::microseconds t) {
  char text[32];
  const double ms = static_cast<double>(t.count()) / 1000.0;
  // Below 10 ms a tenth tells a local adapter from a device server.
  std::snprintf(text, sizeof text, ms < 10.0 ? "%.1f" : "%.0f", ms);
  return text;
}

std::string Within(const Outcome& o) {
  std::string text = "within " + std::to_string(o.boundMs) + " ms";
  if (!o.portName.empty()) text += " (" + o.portName + ")";
  return text;
}

std::string Hex2(uint8_t b) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", b);
  return text;
}

constexpr const char* kEchoWords = "echo of the request";
constexpr const char* kEchoHint =
    ": the line repeats what is sent (turn on local echo: --echo, or Port options… in the window)";

std::string WithDetail(const char* words, const std::string& detail) {
  return detail.empty() ? std::string(words) : std::string(words) + ": " + detail;
}

}  // namespace

Outcome OutcomeFromResult(const modbus::Result& result) {
  Outcome o;
  o.kind = KindOf(result);
  if (o.kind == OutcomeKind::Exception) o.exceptionCode = result.exceptionCode;
  if (o.kind == OutcomeKind::OtherAddress && !result.reply.empty())
    o.replyAddress = result.reply[0];
  if (o.kind == OutcomeKind::PortError) {
    o.osMessage =
        result.portError.osMessage.empty() ? result.osMessage : result.portError.osMessage;
    o.portLost = result.portError.kind == serial::ErrorKind::DeviceLost;
  }
  if (o.kind == OutcomeKind::Refused)
    o.osMessage = result.status == Status::NoTimingFactor ? "no timing factor for the port"
                                                          : "argument outside the limits";
  if (result.sent && result.repliedAt >= result.sentAt)
    o.roundTrip =
        std::chrono::duration_cast<std::chrono::microseconds>(result.repliedAt - result.sentAt);
  return o;
}

Outcome OutcomeFromError(const serial::Error& error) {
  Outcome o;
  switch (error.kind) {
    case serial::ErrorKind::None:
      o.kind = OutcomeKind::Good;
      return o;
    case serial::ErrorKind::Cancelled:
      o.kind = OutcomeKind::Cancelled;
      return o;
    case serial::ErrorKind::NotOpen:
      o.kind = OutcomeKind::NotOpen;
      return o;
    case serial::ErrorKind::DeviceLost:
    case serial::ErrorKind::NotFound:  // it was open a moment before: it went away
      o.kind = OutcomeKind::PortError;
      o.portLost = true;
      o.osMessage = error.osMessage;
      return o;
    default:
      o.kind = OutcomeKind::PortError;
      o.osMessage = error.Text();
      return o;
  }
}

std::string OutcomeText(const Outcome& o) {
  switch (o.kind) {
    case OutcomeKind::Good:
      return "good reply in " + Milliseconds(o.roundTrip) + " ms";
    case OutcomeKind::NoReply:
      return "no reply " + Within(o);
    case OutcomeKind::ShortReply:
      return "short reply " + Within(o);
    case OutcomeKind::BadChecksum:
      return "checksum wrong";
    case OutcomeKind::OtherAddress:
      return "reply from address " + std::to_string(o.replyAddress);
    case OutcomeKind::WrongFunction:
      return "reply with another function code";
    case OutcomeKind::Exception:
      return "exception " + Hex2(o.exceptionCode) + ": " + ExceptionName(o.exceptionCode);
    case OutcomeKind::BadEcho:
      return "write reply does not echo start and count";
    case OutcomeKind::EchoOfRequest: {
      std::string text = std::string(kEchoWords) + kEchoHint;
      if (!o.osMessage.empty()) text += "; " + o.osMessage;
      return text;
    }
    case OutcomeKind::NotAddressAnswer:
      return "not an address answer";
    case OutcomeKind::PortError:
      return WithDetail(o.portLost ? "port lost" : "port error", o.osMessage);
    case OutcomeKind::NotOpen:
      return WithDetail("port not open, nothing sent", o.osMessage);
    case OutcomeKind::Refused:
      return WithDetail("refused, nothing sent", o.osMessage);
    case OutcomeKind::Cancelled:
      return "cancelled";
  }
  return "unknown outcome";
}

const char* OutcomeName(OutcomeKind kind) {
  switch (kind) {
    case OutcomeKind::Good:
      return "good";
    case OutcomeKind::NoReply:
      return "no_reply";
    case OutcomeKind::ShortReply:
      return "short_reply";
    case OutcomeKind::BadChecksum:
      return "bad_checksum";
    case OutcomeKind::OtherAddress:
      return "other_address";
    case OutcomeKind::WrongFunction:
      return "wrong_function";
    case OutcomeKind::Exception:
      return "exception";
    case OutcomeKind::BadEcho:
      return "bad_echo";
    case OutcomeKind::EchoOfRequest:
      return "echo_of_request";
    case OutcomeKind::NotAddressAnswer:
      return "not_address_answer";
    case OutcomeKind::PortError:
      return "port_error";
    case OutcomeKind::NotOpen:
      return "not_open";
    case OutcomeKind::Refused:
      return "refused";
    case OutcomeKind::Cancelled:
      return "cancelled";
  }
  return "unknown";
}

const char* ExceptionName(uint8_t code) {
  switch (code) {
    case 0x01:
      return "illegal function";
    case 0x02:
      return "illegal data address";
    case 0x03:
      return "illegal data value";
    case 0x04:
      return "server device failure";
    case 0x05:
      return "acknowledge";
    case 0x06:
      return "server device busy";
    case 0x08:
      return "memory parity error";
    case 0x0A:
      return "gateway path unavailable";
    case 0x0B:
      return "gateway target failed to respond";
    default:
      return "unknown exception";
  }
}

}  // namespace session
