/*
 * Turns what the Modbus master or the serial layer reports into one Outcome, and an Outcome into
 * text. OutcomeFromResult picks the kind through KindOf and then fills the fields that kind needs;
 * OutcomeFromError does the same for serial errors. OutcomeWords reads those fields back to build
 * a translatable phrase, and OutcomeText is its English. Neither conversion sets boundMs or
 * portName, so the caller has to fill them in before a missing or short reply is put into words.
 * Nothing here keeps state between calls.
 */
#include "session/outcome.h"

#include <cstdio>
#include <utility>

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
      // A timeout alone does not tell silence from a reply that broke off, so the bytes received
      // decide: none gives NoReply, three bytes of a longer reply give ShortReply.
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
  // The switch has no default, so a compiler that checks enum switches can point out a Status
  // added later. A value outside the enum ends up here and counts as a port failure.
  return OutcomeKind::PortError;
}

std::string Milliseconds(std::chrono::microseconds t) {
  char text[32];
  // Divided as a double to keep the fraction: 9400 us gives "9.4" and 12345 us gives "12". The
  // format is chosen before rounding, so 9960 us prints as "10.0".
  const double ms = static_cast<double>(t.count()) / 1000.0;
  // Below 10 ms a tenth tells a local adapter from a device server.
  std::snprintf(text, sizeof text, ms < 10.0 ? "%.1f" : "%.0f", ms);
  return text;
}

// "no reply within 200 ms (COM1)": the bound, and the port when known.
text::Words Within(text::Words w, const Outcome& o) {
  // Fills the %1 that the caller left open in w, so w must arrive with that place still free. With
  // a port name, the finished phrase then becomes the first argument of an outer one that adds the
  // brackets.
  w.Arg(std::to_string(o.boundMs));
  if (o.portName.empty()) return w;
  return TOLVANE_WORDS("outcome", "%1 (%2)").Arg(std::move(w)).Arg(o.portName);
}

// Two digits and the terminating NUL fill the buffer exactly; a uint8_t never needs more, and 0x0B
// keeps its leading zero as "0B".
std::string Hex2(uint8_t b) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", b);
  return text;
}

// The reason given with a kind, in words the window can translate where the
// session wrote them, otherwise the system's own.
text::Words Detail(const Outcome& o) {
  // SetDetail fills both fields, osMessage with the English of detail, so detail has to be tried
  // first or the translatable form would be lost.
  if (!o.detail.empty()) return o.detail;
  return o.osMessage;
}

// Without a reason the phrase stands alone, with no joiner left hanging after it.
text::Words WithDetail(text::Words words, const Outcome& o) {
  text::Words detail = Detail(o);
  if (detail.empty()) return words;
  return text::Joined(std::move(words), std::move(detail));
}

}  // namespace

Outcome OutcomeFromResult(const modbus::Result& result) {
  Outcome o;
  o.kind = KindOf(result);
  if (o.kind == OutcomeKind::Exception) o.exceptionCode = result.exceptionCode;
  // The address is the first byte of a Modbus RTU reply. The empty check guards the index; without
  // any bytes replyAddress stays 0.
  if (o.kind == OutcomeKind::OtherAddress && !result.reply.empty())
    o.replyAddress = result.reply[0];
  if (o.kind == OutcomeKind::PortError) {
    // The reason comes from the structured port error when that carries system text, otherwise
    // from the result's own osMessage. Only DeviceLost sets portLost here, whereas
    // OutcomeFromError also sets it for NotFound.
    o.SetDetail(result.portError.osMessage.empty() ? text::Words(result.osMessage)
                                                   : serial::Why(result.portError));
    o.portLost = result.portError.kind == serial::ErrorKind::DeviceLost;
  }
  // Two statuses share the kind Refused, so the detail is what still tells them apart.
  if (o.kind == OutcomeKind::Refused)
    o.SetDetail(result.status == Status::NoTimingFactor
                    ? TOLVANE_WORDS("outcome", "no timing factor for the port")
                    : TOLVANE_WORDS("outcome", "argument outside the limits"));
  // Both conditions keep the difference meaningful: nothing sent, or a reply time before the send
  // time, leaves roundTrip at 0 instead of negative. The kind is not checked, so a failed reply
  // can carry a round trip too. A reply taken 12.5 ms after sending gives 12500 us.
  if (result.sent && result.repliedAt >= result.sentAt)
    o.roundTrip =
        std::chrono::duration_cast<std::chrono::microseconds>(result.repliedAt - result.sentAt);
  return o;
}

Outcome OutcomeFromError(const serial::Error& error) {
  Outcome o;
  switch (error.kind) {
    // No round trip is known here, so it stays 0 and OutcomeWords would give this outcome as "0.0
    // ms".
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
      o.SetDetail(serial::Why(error));
      return o;
    // ErrorWords is used here instead of Why because the port is still there and the fuller text
    // helps; portLost stays false.
    default:
      o.kind = OutcomeKind::PortError;
      o.SetDetail(serial::ErrorWords(error));
      return o;
  }
}

text::Words OutcomeWords(const Outcome& o) {
  switch (o.kind) {
    case OutcomeKind::Good:
      return TOLVANE_WORDS("outcome", "good reply in %1 ms").Arg(Milliseconds(o.roundTrip));
    case OutcomeKind::NoReply:
      return Within(TOLVANE_WORDS("outcome", "no reply within %1 ms"), o);
    case OutcomeKind::ShortReply:
      return Within(TOLVANE_WORDS("outcome", "short reply within %1 ms"), o);
    case OutcomeKind::BadChecksum:
      return TOLVANE_WORDS("outcome", "checksum wrong");
    case OutcomeKind::OtherAddress:
      return TOLVANE_WORDS("outcome", "reply from address %1").Arg(std::to_string(o.replyAddress));
    case OutcomeKind::WrongFunction:
      return TOLVANE_WORDS("outcome", "reply with another function code");
    case OutcomeKind::Exception:
      // Arguments fill %1 and %2 in the order they are added, so code 0x02 reads "exception 02:
      // illegal data address". The number stays visible even when ExceptionWords does not know the
      // code.
      return TOLVANE_WORDS("outcome", "exception %1: %2")
          .Arg(Hex2(o.exceptionCode))
          .Arg(ExceptionWords(o.exceptionCode));
    case OutcomeKind::BadEcho:
      return TOLVANE_WORDS("outcome", "write reply does not echo start and count");
    case OutcomeKind::EchoOfRequest: {
      text::Words w = TOLVANE_WORDS("outcome",
                                    "echo of the request: the line repeats what is sent (turn on "
                                    "local echo: --echo, or Port options… in the window)");
      if (Detail(o).empty()) return w;
      return TOLVANE_WORDS("outcome", "%1; %2").Arg(std::move(w)).Arg(Detail(o));
    }
    case OutcomeKind::NotAddressAnswer:
      return TOLVANE_WORDS("outcome", "not an address answer");
    case OutcomeKind::PortError:
      // portLost only changes the leading phrase; the reason, if there is one, follows either of
      // them.
      return WithDetail(o.portLost ? TOLVANE_WORDS("outcome", "port lost")
                                   : TOLVANE_WORDS("outcome", "port error"),
                        o);
    case OutcomeKind::NotOpen:
      return WithDetail(TOLVANE_WORDS("outcome", "port not open, nothing sent"), o);
    case OutcomeKind::Refused:
      return WithDetail(TOLVANE_WORDS("outcome", "refused, nothing sent"), o);
    case OutcomeKind::Cancelled:
      return TOLVANE_WORDS("outcome", "cancelled");
  }
  return TOLVANE_WORDS("outcome", "unknown outcome");
}

std::string OutcomeText(const Outcome& o) {
  return text::English(OutcomeWords(o));
}

// These strings go into the outcome column of the poll log, so changing one changes the data its
// readers match on. The phrases in OutcomeWords can be reworded without that effect.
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

// Codes without a case, such as 0x07 and 0x09, share the default phrase.
text::Words ExceptionWords(uint8_t code) {
  switch (code) {
    case 0x01:
      return TOLVANE_WORDS("outcome", "illegal function");
    case 0x02:
      return TOLVANE_WORDS("outcome", "illegal data address");
    case 0x03:
      return TOLVANE_WORDS("outcome", "illegal data value");
    case 0x04:
      return TOLVANE_WORDS("outcome", "server device failure");
    case 0x05:
      return TOLVANE_WORDS("outcome", "acknowledge");
    case 0x06:
      return TOLVANE_WORDS("outcome", "server device busy");
    case 0x08:
      return TOLVANE_WORDS("outcome", "memory parity error");
    case 0x0A:
      return TOLVANE_WORDS("outcome", "gateway path unavailable");
    case 0x0B:
      return TOLVANE_WORDS("outcome", "gateway target failed to respond");
    default:
      return TOLVANE_WORDS("outcome", "unknown exception");
  }
}

// None of these phrases takes an argument, so the bare format is already the full text.
const char* ExceptionName(uint8_t code) {
  return ExceptionWords(code).format;
}

}  // namespace session
