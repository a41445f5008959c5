/*
 * Checks how a failed port operation becomes a message for the user. An errno is sorted into an
 * ErrorKind and packed with the device and the system's words into an Error; Text() turns that
 * record into one line, often ending in a hint. The tests of the text build their records by hand
 * through With, Owned and Held, so they need no device and pin the exact wording.
 */
#include "serial/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tests/serial/error_with.h"
#include "tests/support/platform.h"

namespace serial {
namespace {

// Several reasons fold into one kind, such as ENOENT, ENODEV and ENXIO into NotFound. EMFILE and
// ENOSPC have no kind of their own and must come out as Io, not as None, which is the answer for
// 0.
TEST(KindFromErrno, MapsEachReasonToItsKind) {
  const struct {
    int err;
    ErrorKind kind;
  } cases[] = {
      {0, ErrorKind::None},
      {ENOENT, ErrorKind::NotFound},
      {ENODEV, ErrorKind::NotFound},
      {ENXIO, ErrorKind::NotFound},
      {EACCES, ErrorKind::PermissionDenied},
      {EPERM, ErrorKind::PermissionDenied},
      {EBUSY, ErrorKind::Busy},
      {EWOULDBLOCK, ErrorKind::Busy},
      {EINVAL, ErrorKind::SettingsRefused},
      {ENOTTY, ErrorKind::SettingsRefused},
      {EIO, ErrorKind::DeviceLost},
      {EPIPE, ErrorKind::DeviceLost},
      {ETIMEDOUT, ErrorKind::Timeout},
      {EMFILE, ErrorKind::Io},
      {ENOSPC, ErrorKind::Io},
  };
  for (const auto& c : cases) EXPECT_EQ(KindFromErrno(c.err), c.kind) << std::strerror(c.err);
}

TEST(ErrorFromErrno, KeepsDeviceAndOsWords) {
  const Error e = ErrorFromErrno(EACCES, "/dev/ttyUSB1");
  EXPECT_EQ(e.kind, ErrorKind::PermissionDenied);
  EXPECT_EQ(e.device, "/dev/ttyUSB1");
  // Compared with strerror at run time, because the wording depends on the C library and the
  // locale.
  EXPECT_EQ(e.osMessage, std::strerror(EACCES));
  // An errno carries no COM number, so port stays 0, which Text() takes as no port to name.
  EXPECT_EQ(e.port, 0);
  // An Error converts to true when it holds a failure, so ASSERT_FALSE on a returned Error means
  // success.
  EXPECT_TRUE(static_cast<bool>(e));
}

using test_errors::With;

// Takes the error by value, so it can wrap a temporary from With and hand back the changed copy. A
// device may have a group that cannot open it, hence the separate flag.
Error Owned(Error e, const std::string& owner, const std::string& group, bool groupMayOpen) {
  e.owner = owner;
  e.group = group;
  e.groupMayOpen = groupMayOpen;
  return e;
}

Error Held(Error e, const std::string& holder) {
  e.holder = holder;
  return e;
}

TEST(ErrorText, SaysWhereWhyAndHowToFix) {
  TOLVANE_SKIP_ON_WINDOWS("the hints name Linux's devices; win32_ports_test has Windows' words");
  const struct {
    // Joining the group is advised for dialout with groupMayOpen true, but not for group root: the
    // ttyACM0 row has the flag true as well and still says to run the tool as root. Without an
    // owner the text falls back to ls -l.
    Error error;
    std::string text;
  } cases[] = {
      {With(2, ErrorKind::NotFound, "/dev/ttyS1", "No such file or directory"),
       "COM2 (/dev/ttyS1): no such device: No such file or directory; set TOLVANE_COM2 to the "
       "adapter's device, e.g. TOLVANE_COM2=/dev/ttyUSB0"},
      {Owned(With(1, ErrorKind::PermissionDenied, "/dev/ttyUSB0", "Permission denied"), "root",
             "dialout", true),
       "COM1 (/dev/ttyUSB0): permission denied; /dev/ttyUSB0 belongs to user root and group "
       "dialout: add your user to dialout (sudo usermod -aG dialout $USER) and log in again"},
      {Owned(With(2, ErrorKind::PermissionDenied, "/dev/ttyS1", "Permission denied"), "root",
             "root", false),
       "COM2 (/dev/ttyS1): permission denied; /dev/ttyS1 belongs to user root and group root, "
       "and only root may open it: run the tool as root, or give the device a group with a "
       "udev rule"},
      {Owned(With(2, ErrorKind::PermissionDenied, "/dev/ttyACM0", "Permission denied"), "root",
             "root", true),
       "COM2 (/dev/ttyACM0): permission denied; /dev/ttyACM0 belongs to user root and group "
       "root, and only root may open it: run the tool as root, or give the device a group with "
       "a udev rule"},
      {Owned(With(1, ErrorKind::PermissionDenied, "/dev/ttyUSB0", "Permission denied"), "anna",
             "anna", false),
       "COM1 (/dev/ttyUSB0): permission denied; /dev/ttyUSB0 belongs to user anna and group "
       "anna, and only anna may open it: run the tool as anna, or give the device a group with "
       "a udev rule"},
      {With(1, ErrorKind::PermissionDenied, "/dev/ttyUSB0", "Permission denied"),
       "COM1 (/dev/ttyUSB0): permission denied; see who may open it with ls -l /dev/ttyUSB0"},
      {With(3, ErrorKind::Busy, "/dev/ttyS2", "the device is locked"),
       "COM3 (/dev/ttyS2): port in use by another program: the device is locked"},
      {Held(With(3, ErrorKind::Busy, "/dev/ttyS2", "the device is locked"), "minicom (pid 4242)"),
       "COM3 (/dev/ttyS2): port in use by minicom (pid 4242): the device is locked; end that "
       "program or close its port first"},
      {With(1, ErrorKind::Io, "tcp://10.0.0.9:4001", "Connection refused"),
       "COM1 (tcp://10.0.0.9:4001): I/O error: Connection refused; check that the device "
       "server runs and listens there"},
      {With(1, ErrorKind::DeviceLost, "rfc2217://plc:2217", "the server closed the connection"),
       "COM1 (rfc2217://plc:2217): device lost: the server closed the connection; close and "
       "open the port again once the server is back"},
      {With(2, ErrorKind::NoSuchPort, "tcp://host", "\"tcp://host\" has no :PORT"),
       "COM2 (tcp://host): no such port: \"tcp://host\" has no :PORT; TOLVANE_COM2 may name a "
       "device path, tcp://HOST:PORT or rfc2217://HOST:PORT"},
      {With(1, ErrorKind::SettingsRefused, "/dev/ttyUSB0", "the device runs 14400 baud as 14423"),
       "COM1 (/dev/ttyUSB0): settings refused: the device runs 14400 baud as 14423"},
      {With(0, ErrorKind::NoSuchPort, "", "port number 0 names no port"),
       "no such port: port number 0 names no port"},
      {With(0, ErrorKind::Busy, "/dev/pts/7", ""), "/dev/pts/7: port in use by another program"},
      {With(5, ErrorKind::Io, "", "Too many open files"), "COM5: I/O error: Too many open files"},
      {With(1, ErrorKind::DeviceLost, "/dev/ttyUSB0", "Input/output error"),
       "COM1 (/dev/ttyUSB0): device lost: Input/output error; close and open the port again "
       "once the adapter is back"},
      {With(0, ErrorKind::NotFound, "/dev/ttyUSB9", "No such file or directory"),
       "/dev/ttyUSB9: no such device: No such file or directory; check the path; ls "
       "/dev/serial/by-id/ lists the adapters by name"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.Text(), c.text);
}

// A typed device of any length is named shortened, as other outside texts
// are quoted: the first 79 characters and an ellipsis.
TEST(ErrorText, ShortensALongDevice) {
  TOLVANE_SKIP_ON_WINDOWS("the hints name Linux's devices; win32_ports_test has Windows' words");
  const std::string device = "/dev/serial/" + std::string(300, 'x');
  const std::string shown = device.substr(0, 79) + "\u2026";
  EXPECT_EQ(With(0, ErrorKind::NotFound, device, "No such file or directory").Text(),
            shown +
                ": no such device: No such file or directory; check the path; ls "
                "/dev/serial/by-id/ lists the adapters by name");
  // The device stands twice in this text, as the subject and in the hint, and both places get the
  // shortened form.
  EXPECT_EQ(With(0, ErrorKind::PermissionDenied, device, "").Text(),
            shown + ": permission denied; see who may open it with ls -l " + shown);
}

}  // namespace
}  // namespace serial
