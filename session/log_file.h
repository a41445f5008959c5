// A file the logs append lines to, each line handed to the system in one
// call before the call returns, so that a crash of the tool loses nothing
// written; failures in the system's own words. One file per system:
// log_file_posix.cpp (open, write, fstat), log_file_win32.cpp (CreateFileW
// for appending, WriteFile).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/words.h"

namespace session {

class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile() { Close(); }
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // What the file holds when it is opened.
  struct Shape {
    bool regular = true;  // a file, not a device such as /dev/full
    uint64_t size = 0;
    bool endsWithNewline = true;  // also when empty or unreadable
  };

  // Opens `path` for appending, creating it; an existing file is never
  // truncated. Empty on success, otherwise why not, and it stays closed.
  std::string Open(const std::string& path, Shape& shape);
  void Close();
  bool IsOpen() const { return handle_ != -1; }
  // All of `bytes` at the end of the file. Empty on success, otherwise why
  // not: the system's words, or "the file was removed" where a file can be
  // removed while it is open (Linux keeps taking writes for it), as words
  // the window translates.
  text::Words Append(std::string_view bytes);

 private:
  intptr_t handle_ = -1;
};

// Writes `text` to `path`, created or emptied. Empty on success, otherwise
// what went wrong in the system's words (a full disk, no permission, ...).
std::string WriteWholeFile(const std::string& path, const std::string& text);

}  // namespace session
