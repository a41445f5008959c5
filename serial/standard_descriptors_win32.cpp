// On Windows nothing is to be done: a port is a handle from CreateFile, never
// one of the C runtime's descriptors 0, 1 and 2, so a program started with
// its standard output closed cannot send that output down the serial line;
// writes to a missing standard stream fail there and reach nothing.
#include "serial/standard_descriptors.h"

namespace serial {

bool KeepStandardDescriptors() {
  return true;
}

}  // namespace serial
