// Reading and saving a profile's file on Windows. A save goes through a new
// file in the same folder that is flushed to the disk and then moved over
// the old one (MoveFileExW replaces it in one step and, with write-through,
// returns once the move is on the disk), so that a full disk, a crash or a
// power cut mid-save leaves the old profile whole, never half of a new one.
#include <windows.h>

#include <string>

#include "profile/profile.h"
#include "serial/win32_error.h"
#include "serial/win32_text.h"
#include "text/printable.h"

namespace profile {
namespace {

std::string LastErrorText() {
  return serial::Win32Text(GetLastError());
}

std::wstring Wide(const std::string& path) {
  return serial::WideFromUtf8(path);
}

// Closes on every way out.
class File {
 public:
  explicit File(HANDLE h) : h_(h) {}
  ~File() { Close(); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  HANDLE get() const { return h_; }
  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
  void Close() {
    if (ok()) CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE h_;
};

// Empty on success, else the system's reason.
text::Words ReadAll(HANDLE h, std::string& out) {
  char buffer[8192];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h, buffer, sizeof buffer, &n, nullptr)) return LastErrorText();
    if (n == 0) return {};
    out.append(buffer, n);
    if (out.size() > kMaxFileBytes)
      return TOLVANE_WORDS("profile", "larger than 1 MiB, which no profile is");
  }
}

std::string WriteAll(HANDLE h, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    DWORD n = 0;
    if (!WriteFile(h, text.data() + done, static_cast<DWORD>(text.size() - done), &n, nullptr))
      return LastErrorText();
    if (n == 0) return "nothing was written";
    done += n;
  }
  return {};
}

// The folder part of a path with either kind of slash, the separator kept.
std::string FolderPart(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NamePart(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A new file beside `target` that no one else has (CREATE_NEW), opened for
// this program alone while it is written.
HANDLE CreateBeside(const std::string& target, std::string& name) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = FolderPart(target) + "." + NamePart(target) + "." +
           std::to_string(GetCurrentProcessId()) + "." + std::to_string(++counter) + ".tmp";
    const HANDLE h = CreateFileW(Wide(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return h;
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

Loaded LoadProfile(const std::string& path) {
  const auto cannot = [&](text::Words why) {
    return Refused(
        text::Joined(path, TOLVANE_WORDS("profile", "cannot read: %1").Arg(std::move(why))));
  };
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return cannot(TOLVANE_WORDS("profile", "a folder, not a file"));
  File file(CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.ok()) return cannot(LastErrorText());
  // A pipe or a device (COM1, NUL) named by mistake is not read: it could wait.
  if (GetFileType(file.get()) != FILE_TYPE_DISK)
    return cannot(TOLVANE_WORDS("profile", "not a regular file"));
  std::string text;
  if (text::Words why = ReadAll(file.get(), text); !why.empty()) return cannot(std::move(why));
  return ParseProfile(text, path);
}

std::string SaveProfile(const std::string& path, const Profile& profile) {
  if (path.empty()) return "no file name";
  std::string temporary;
  File file(CreateBeside(path, temporary));
  if (!file.ok()) return LastErrorText();
  std::string why = WriteAll(file.get(), ProfileText(profile));
  if (why.empty() && !FlushFileBuffers(file.get())) why = LastErrorText();
  file.Close();
  if (why.empty() && !MoveFileExW(Wide(temporary).c_str(), Wide(path).c_str(),
                                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    why = LastErrorText();
  if (!why.empty()) DeleteFileW(Wide(temporary).c_str());
  return why;
}

}  // namespace profile
