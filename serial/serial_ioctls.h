// The ioctls of a Linux terminal device beyond termios that the backend
// uses: the driver's RS-485 mode (TIOCSRS485 / TIOCGRS485) and its
// low-latency flag (TIOCGSERIAL / TIOCSSERIAL). They sit behind a small seam,
// so that the mapping of the options onto the kernel's values, the driver's
// read-back and its refusals are tested on any machine, with no RS-485 port.
#pragma once

#include <linux/serial.h>

#include <memory>

#include "serial/backend.h"

namespace serial {

// The kernel's struct for `s`, over `before` (what the device ran): the
// bits these options name are set from them, bus termination is kept as
// the board set it, and every other bit (9-bit addressing, which no Modbus
// RTU frame uses) is cleared.
serial_rs485 KernelRs485(const Rs485Settings& s, const serial_rs485& before = {});
// What the kernel's struct says, as options.
Rs485Settings FromKernelRs485(const serial_rs485& k);

class SerialIoctls {
 public:
  virtual ~SerialIoctls() = default;
  // Each returns 0 or the errno. SetRs485 leaves in `k` what the driver took.
  virtual int GetRs485(int fd, serial_rs485& k) = 0;
  virtual int SetRs485(int fd, serial_rs485& k) = 0;
  virtual int GetSerial(int fd, serial_struct& s) = 0;
  virtual int SetSerial(int fd, const serial_struct& s) = 0;
};

// The system's: the ioctls themselves.
std::shared_ptr<SerialIoctls> SystemSerialIoctls();

}  // namespace serial
