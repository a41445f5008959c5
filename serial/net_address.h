// The network forms of a port: raw bytes over TCP to a serial device server,
// or telnet with the RFC 2217 COM-PORT-OPTION, which can set the server's line.
#pragma once

#include <cstdint>
#include <string>

#include "serial/error.h"

namespace serial {

enum class NetScheme { RawTcp, Rfc2217 };

struct NetAddress {
  NetScheme scheme = NetScheme::RawTcp;
  std::string host;  // a name, an IPv4 address, or an IPv6 address without brackets
  uint16_t port = 0;
};

// Whether `text` is written as SCHEME://..., known scheme or not.
bool HasScheme(const std::string& text);

// How much of a port text a message quotes: a whole by-id path fits.
inline constexpr size_t kPortQuoteChars = 80;

// Whether `address` is an IPv6 address, by the system's own reading of one
// (inet_pton); in the OS part, beside the sockets (tcp_connection_*.cpp).
bool IsIpv6Text(const std::string& address);

// "tcp://HOST:PORT" or "rfc2217://HOST:PORT" (HOST may be [v6]). Anything
// else is NoSuchPort with the reason in osMessage: an unknown scheme, no
// host, no port, a port outside 1..65535, or text after the port.
Error ParseNetAddress(const std::string& text, NetAddress& out);

}  // namespace serial
