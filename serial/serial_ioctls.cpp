/*
 * Translates RS-485 options to and from the kernel's struct and runs the terminal ioctls, with
 * failures handed back as errno values. KernelRs485 merges the wanted options with what the device
 * ran before, and FromKernelRs485 turns a struct, such as the one SetRs485 leaves behind, back
 * into options. Both are pure functions; only SystemIoctls touches a descriptor.
 */
#include "serial/serial_ioctls.h"

#include <sys/ioctl.h>

#include <cerrno>

#include "serial/retry_eintr.h"

namespace serial {
namespace {

constexpr __u32 kOurFlags =
    SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND | SER_RS485_RTS_AFTER_SEND | SER_RS485_RX_DURING_TX;

class SystemIoctls : public SerialIoctls {
 public:
  int GetRs485(int fd, serial_rs485& k) override { return Call(fd, TIOCGRS485, &k); }
  int SetRs485(int fd, serial_rs485& k) override { return Call(fd, TIOCSRS485, &k); }
  int GetSerial(int fd, serial_struct& s) override { return Call(fd, TIOCGSERIAL, &s); }
  int SetSerial(int fd, const serial_struct& s) override {
    // TIOCSSERIAL is given a non-const pointer, so it gets a copy and the caller's struct stays as
    // it was.
    serial_struct copy = s;
    return Call(fd, TIOCSSERIAL, &copy);
  }

 private:
  static int Call(int fd, unsigned long request, void* arg) {
    return RetryEintr([&] { return ioctl(fd, request, arg); }) == 0 ? 0 : errno;
  }
};

}  // namespace

serial_rs485 KernelRs485(const Rs485Settings& s, const serial_rs485& before) {
  serial_rs485 k{};
  // From before = ENABLED | TERMINATE_BUS and all options off, only TERMINATE_BUS remains.
  k.flags = before.flags & SER_RS485_TERMINATE_BUS;
  if (s.enabled) k.flags |= SER_RS485_ENABLED;
  if (s.rtsOnSend) k.flags |= SER_RS485_RTS_ON_SEND;
  if (s.rtsAfterSend) k.flags |= SER_RS485_RTS_AFTER_SEND;
  if (s.receiveDuringSend) k.flags |= SER_RS485_RX_DURING_TX;
  k.delay_rts_before_send = s.delayBeforeSendMs;
  k.delay_rts_after_send = s.delayAfterSendMs;
  return k;
}

Rs485Settings FromKernelRs485(const serial_rs485& k) {
  // The options have no field for termination, so this conversion drops it; KernelRs485 must take
  // that bit from the device's earlier struct.
  static_assert((kOurFlags & SER_RS485_TERMINATE_BUS) == 0);
  Rs485Settings s;
  s.enabled = (k.flags & SER_RS485_ENABLED) != 0;
  s.rtsOnSend = (k.flags & SER_RS485_RTS_ON_SEND) != 0;
  s.rtsAfterSend = (k.flags & SER_RS485_RTS_AFTER_SEND) != 0;
  s.receiveDuringSend = (k.flags & SER_RS485_RX_DURING_TX) != 0;
  s.delayBeforeSendMs = k.delay_rts_before_send;
  s.delayAfterSendMs = k.delay_rts_after_send;
  return s;
}

std::shared_ptr<SerialIoctls> SystemSerialIoctls() {
  static const std::shared_ptr<SerialIoctls> system = std::make_shared<SystemIoctls>();
  return system;
}

}  // namespace serial
