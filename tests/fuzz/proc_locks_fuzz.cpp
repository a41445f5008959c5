// Arbitrary text as /proc/locks, read to name the program that holds a port.
//
// What must hold for every input, besides running without a sanitizer report:
// - a pid is > 0, and found only where a FLOCK line is;
// - the same text with the file's line first finds that line's pid.
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "serial/port_access.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const long pid = serial::FlockHolder(text, 0, 0x1b, 3);
  FUZZ_CHECK(pid >= 0);
  if (pid > 0) FUZZ_CHECK(text.find("FLOCK") != std::string::npos);
  const std::string first = "1: FLOCK  ADVISORY  WRITE 4242 00:1b:3 0 EOF\n" + text;
  FUZZ_CHECK(serial::FlockHolder(first, 0, 0x1b, 3) == 4242);
  return 0;
}
