// Descriptors 0, 1 and 2 belong to standard input, output and error, whatever
// a program was started with. Started with one of them closed (`kelmctl read
// >&-`, a cron job, a daemon), the next file the program opens would take its
// number, and a port opened as descriptor 1 would get the program's output
// on the serial line.
#pragma once

namespace serial {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. Called
// first in main(), before anything is opened. False when one could not be
// opened: the program must then open no port. (On Windows, where a port is
// never such a descriptor, it has nothing to do: standard_descriptors_win32.cpp.)
bool KeepStandardDescriptors();

}  // namespace serial
