#include "serial/net_address.h"

#include <charconv>
#include <utility>

#include "text/quote.h"

namespace serial {
namespace {

// "<quoted text> <reason>"; the port list says the reason after its own
// quote of the text (ReasonOnly in com_ports.cpp).
Error Malformed(const std::string& text, text::Words why) {
  // The device stays blank here; LineBackend::Open fills it in on the returned error.
  return MakeError(ErrorKind::NoSuchPort, "",
                   TOLVANE_WORDS("port list", "%1 %2")
                       .Arg(text::QuoteShortened(text, kPortQuoteChars))
                       .Arg(std::move(why)));
}

bool HostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

template <class Pred>
bool All(const std::string& s, Pred pred) {
  for (char c : s)
    if (!pred(c)) return false;
  // Empty text fails, which is how an empty host, zone name or port is refused.
  return !s.empty();
}

// An IPv6 address as inet_pton reads it, with an optional %zone (an
// interface name) after it.
bool IsV6Address(const std::string& host) {
  const size_t zone = host.find('%');
  // "fe80::1%eth0" is checked as "fe80::1" and "eth0". Without a '%', zone is npos and substr
  // takes the whole host.
  if (!IsIpv6Text(host.substr(0, zone))) return false;
  if (zone == std::string::npos) return true;
  const std::string name = host.substr(zone + 1);
  return All(name, HostCharacter);
}

// Splits "HOST:PORT" or "[V6]:PORT"; false when there is no ":PORT".
bool SplitHostPort(const std::string& rest, std::string& host, std::string& port, bool& v6) {
  v6 = !rest.empty() && rest[0] == '[';
  // "[::1]:4001" splits into "::1" and "4001". Without brackets the last colon counts, so
  // "::1:4001" gives host "::1", which the caller then refuses because ':' is no HostCharacter.
  const size_t colon = v6 ? rest.find("]:") : rest.rfind(':');
  if (colon == std::string::npos) return false;
  host = v6 ? rest.substr(1, colon - 1) : rest.substr(0, colon);
  port = rest.substr(colon + (v6 ? 2 : 1));
  return true;
}

}  // namespace

bool HasScheme(const std::string& text) {
  const size_t sep = text.find("://");
  return sep != std::string::npos && sep > 0 &&
         All(text.substr(0, sep), [](char c) { return HostCharacter(c) || c == '+'; });
}

Error ParseNetAddress(const std::string& text, NetAddress& out) {
  const size_t sep = text.find("://");
  if (sep == std::string::npos)
    return Malformed(text, TOLVANE_WORDS("port list", "is not SCHEME://HOST:PORT"));
  const std::string scheme = text.substr(0, sep);
  NetAddress a;
  if (scheme == "tcp") {
    a.scheme = NetScheme::RawTcp;
  } else if (scheme == "rfc2217") {
    a.scheme = NetScheme::Rfc2217;
  } else {
    return Malformed(text, TOLVANE_WORDS("port list", "has the unknown scheme %1 (tcp or rfc2217)")
                               .Arg(text::QuoteShortened(scheme, kPortQuoteChars)));
  }
  std::string host;
  std::string port;
  bool v6 = false;
  if (!SplitHostPort(text.substr(sep + 3), host, port, v6))
    return Malformed(text, TOLVANE_WORDS("port list", "has no :PORT"));
  if (v6 ? !IsV6Address(host) : !All(host, HostCharacter))
    return Malformed(text, TOLVANE_WORDS("port list", "has no valid host"));
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  // Digits are checked apart from the range: "99999999999" overflows from_chars yet is all digits,
  // so it is reported as outside 1..65535, while "80a" or an empty port is no number.
  const bool digits = All(port, [](char c) { return c >= '0' && c <= '9'; });
  if (!digits || end != port.data() + port.size())
    return Malformed(text, TOLVANE_WORDS("port list", "has no port number after the host"));
  if (ec != std::errc() || value < 1 || value > 65535)
    return Malformed(text, TOLVANE_WORDS("port list", "has a port outside 1..65535"));
  a.host = host;
  a.port = static_cast<uint16_t>(value);
  // Written only on success; after an error the caller's address is unchanged.
  out = a;
  return {};
}

}  // namespace serial
