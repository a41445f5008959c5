// AppendFile with CreateFileW for appending and WriteFile, no buffer of the
// C runtime between: once Append returns, the line is the system's. Other
// programs may read the file meanwhile (a spreadsheet, type), not delete
// or rename it, as Windows keeps an open file.
#include <windows.h>

#include "serial/win32_error.h"
#include "serial/win32_text.h"
#include "session/log_file.h"

namespace session {
namespace {

HANDLE Handle(intptr_t h) {
  return reinterpret_cast<HANDLE>(h);
}

std::string LastErrorText() {
  return serial::Win32Text(GetLastError());
}

HANDLE OpenFor(const std::string& path, DWORD access, DWORD disposition) {
  return CreateFileW(serial::WideFromUtf8(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string WriteAll(HANDLE h, std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - done, 1u << 30));
    DWORD n = 0;
    if (!WriteFile(h, text.data() + done, chunk, &n, nullptr)) return LastErrorText();
    if (n == 0) return "nothing was written";
    done += n;
  }
  return {};
}

bool EndsWithNewline(const std::string& path, uint64_t size) {
  if (size == 0) return true;
  const HANDLE h = OpenFor(path, GENERIC_READ, OPEN_EXISTING);
  if (h == INVALID_HANDLE_VALUE) return true;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>((size - 1) & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>((size - 1) >> 32);
  char last = '\n';
  DWORD n = 0;
  const bool read = ReadFile(h, &last, 1, &n, &at) && n == 1;
  CloseHandle(h);
  return !read || last == '\n';
}

}  // namespace

std::string AppendFile::Open(const std::string& path, Shape& shape) {
  Close();
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end.
  const HANDLE h = OpenFor(path, FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS);
  if (h == INVALID_HANDLE_VALUE) return LastErrorText();
  handle_ = reinterpret_cast<intptr_t>(h);
  shape.regular = GetFileType(h) == FILE_TYPE_DISK;
  LARGE_INTEGER size{};
  shape.size = shape.regular && GetFileSizeEx(h, &size) ? static_cast<uint64_t>(size.QuadPart) : 0;
  shape.endsWithNewline = !shape.regular || EndsWithNewline(path, shape.size);
  return {};
}

void AppendFile::Close() {
  if (handle_ != -1) CloseHandle(Handle(handle_));
  handle_ = -1;
}

text::Words AppendFile::Append(std::string_view bytes) {
  if (handle_ == -1) return TOLVANE_WORDS("log", "the log is closed");
  return WriteAll(Handle(handle_), bytes);
}

std::string WriteWholeFile(const std::string& path, const std::string& text) {
  const HANDLE h = OpenFor(path, GENERIC_WRITE, CREATE_ALWAYS);
  if (h == INVALID_HANDLE_VALUE) return LastErrorText();
  std::string why = WriteAll(h, text);
  if (!CloseHandle(h) && why.empty()) why = LastErrorText();
  return why;
}

}  // namespace session
