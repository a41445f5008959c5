// An error as the OS part fills it in, for the tables of the message texts
// on both systems.
#pragma once

#include <string>

#include "serial/error.h"

namespace serial::test_errors {

inline Error With(int port, ErrorKind kind, const std::string& device, const std::string& os) {
  Error e;
  e.port = port;
  e.kind = kind;
  e.device = device;
  e.osMessage = os;
  return e;
}

}  // namespace serial::test_errors
