/*
 * Sorts Win32 error codes into the serial layer's kinds, and decides separately whether a code
 * means that an open port is gone. The two switches answer different questions, so one code can
 * fall differently: access denied is Busy in the first and a loss in the second. ErrorFromWin32
 * joins the kind with the system's text for the same code. GetLastError is not read here, so the
 * caller must fetch the code before another call overwrites it.
 */
#include "serial/win32_error.h"

#include <windows.h>

namespace serial {
namespace {

// ERROR_NO_SUCH_DEVICE, which mingw-w64's headers do not have.
constexpr unsigned long kNoSuchDevice = 433;

}  // namespace

ErrorKind KindFromWin32(unsigned long code) {
  switch (code) {
    case ERROR_SUCCESS:
      return ErrorKind::None;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
    case kNoSuchDevice:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_NOT_READY:
      return ErrorKind::NotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
      return ErrorKind::Busy;
    case ERROR_PRIVILEGE_NOT_HELD:
      return ErrorKind::PermissionDenied;
    case ERROR_INVALID_PARAMETER:
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return ErrorKind::SettingsRefused;
    case ERROR_GEN_FAILURE:
    case ERROR_BAD_COMMAND:
    case ERROR_BROKEN_PIPE:
      return ErrorKind::DeviceLost;
    case ERROR_SEM_TIMEOUT:
    case ERROR_TIMEOUT:
    case WAIT_TIMEOUT:
      return ErrorKind::Timeout;
    // Win32MeansLoss counts this same code as a loss, so a caller that cancels its own requests
    // has to rule that out first.
    case ERROR_OPERATION_ABORTED:
      return ErrorKind::Cancelled;
    default:
      return ErrorKind::Io;
  }
}

// What the common USB serial drivers answer once their adapter is gone:
// FTDI's and Prolific's access denied, the generic device-removed and
// not-connected, the bad command of usbser.sys, an aborted request the
// driver ended itself.
bool Win32MeansLoss(unsigned long code) {
  switch (code) {
    case ERROR_ACCESS_DENIED:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case kNoSuchDevice:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_INVALID_HANDLE:
    case ERROR_NOT_READY:
    case ERROR_OPERATION_ABORTED:
    case ERROR_BROKEN_PIPE:
    case ERROR_HANDLE_EOF:
      return true;
    default:
      return false;
  }
}

std::string Win32Text(unsigned long code) {
  char* text = nullptr;
  // With ALLOCATE_BUFFER the function writes a pointer through its buffer argument, hence the
  // cast; IGNORE_INSERTS keeps marks such as %1 as text, since no arguments are passed.
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string out = n > 0 && text != nullptr ? std::string(text, n) : "";
  if (text != nullptr) LocalFree(text);
  // Works from the end: "Access is denied.\r\n" loses the line feed, the carriage return, then the
  // full stop.
  while (!out.empty() &&
         (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
    out.pop_back();
  return out.empty() ? "error " + std::to_string(code) : out;
}

Error ErrorFromWin32(unsigned long code, const std::string& device) {
  return MakeError(KindFromWin32(code), device, Win32Text(code));
}

}  // namespace serial
