// Writing every byte to a POSIX descriptor: the one loop for the logs
// (log_file_posix.cpp) and a profile's save (profile_file_posix.cpp). Only
// the POSIX files include it.
#pragma once

#include <string>
#include <string_view>

namespace session {

// Every byte of `text` to `fd`, a write cut short by a signal resumed; empty,
// or why not in the system's words.
std::string WriteAll(int fd, std::string_view text);

}  // namespace session
