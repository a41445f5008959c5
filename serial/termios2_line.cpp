// Only the kernel's definitions here: <termios.h> would redefine struct
// termios and the flag names with other values.
#include "serial/termios2_line.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "serial/port_options.h"
#include "serial/retry_eintr.h"

namespace serial {
namespace {

tcflag_t SizeFlag(int dataBits) {
  switch (dataBits) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    default:
      return CS8;
  }
}

int DataBits(tcflag_t cflag) {
  switch (cflag & CSIZE) {
    case CS5:
      return 5;
    case CS6:
      return 6;
    case CS7:
      return 7;
    default:
      return 8;
  }
}

tcflag_t ParityFlags(Parity parity) {
  switch (parity) {
    case Parity::Even:
      return PARENB;
    case Parity::Odd:
      return PARENB | PARODD;
    case Parity::Mark:
      return PARENB | CMSPAR | PARODD;
    case Parity::Space:
      return PARENB | CMSPAR;
    case Parity::None:
      break;
  }
  return 0;
}

Parity ParityOf(tcflag_t cflag) {
  if (!(cflag & PARENB)) return Parity::None;
  if (cflag & CMSPAR) return (cflag & PARODD) ? Parity::Mark : Parity::Space;
  return (cflag & PARODD) ? Parity::Odd : Parity::Even;
}

void MakeRaw(termios2& t) {
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // With the descriptor non-blocking, VMIN 1 makes an empty line read as
  // EAGAIN, so that a read of 0 bytes is always a hang-up (VMIN 0 reads 0 both
  // ways, and telling them apart cost a poll per empty read).
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
}

void SetFraming(termios2& t, const LineSettings& s) {
  t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
  t.c_cflag |= SizeFlag(s.dataBits) | ParityFlags(s.parity) | CREAD | CLOCAL;
  if (s.stopBits == 2) t.c_cflag |= CSTOPB;
}

// BOTHER in both directions: the rate is taken from c_ispeed / c_ospeed as
// a number instead of one of the fixed Bxxx codes.
void SetRate(termios2& t, uint32_t baud) {
  t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  t.c_ispeed = baud;
  t.c_ospeed = baud;
}

int Get(int fd, termios2& t) {
  return RetryEintr([&] { return ioctl(fd, TCGETS2, &t); }) == 0 ? 0 : errno;
}

void Decode(const termios2& t, LineSettings& out) {
  out.baud = t.c_ospeed;
  out.parity = ParityOf(t.c_cflag);
  out.dataBits = DataBits(t.c_cflag);
  out.stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
}

}  // namespace

int ApplyTermios2(int fd, const LineSettings& settings) {
  termios2 t{};
  if (int err = Get(fd, t)) return err;
  MakeRaw(t);
  SetFraming(t, settings);
  SetRate(t, settings.baud);
  if (RetryEintr([&] { return ioctl(fd, TCSETS2, &t); }) != 0) return errno;
  LineSettings now;
  if (int err = ReadTermios2(fd, now)) return err;
  if (!RateClose(settings.baud, now.baud)) return ERANGE;
  const bool framingKept = now.dataBits == settings.dataBits && now.parity == settings.parity &&
                           now.stopBits == settings.stopBits;
  return framingKept ? 0 : EINVAL;
}

int MakeLineRaw(int fd) {
  termios2 t{};
  if (int err = Get(fd, t)) return err;
  MakeRaw(t);
  t.c_cflag &= ~CRTSCTS;
  t.c_cflag |= CREAD | CLOCAL;
  return RetryEintr([&] { return ioctl(fd, TCSETS2, &t); }) == 0 ? 0 : errno;
}

static_assert(sizeof(SavedTermios2::bytes) == sizeof(termios2));

int SaveTermios2(int fd, SavedTermios2& out) {
  termios2 t{};
  if (int err = Get(fd, t)) return err;
  std::memcpy(out.bytes, &t, sizeof t);
  return 0;
}

int RestoreTermios2(int fd, const SavedTermios2& saved) {
  termios2 t{};
  std::memcpy(&t, saved.bytes, sizeof t);
  return RetryEintr([&] { return ioctl(fd, TCSETS2, &t); }) == 0 ? 0 : errno;
}

int ReadTermios2(int fd, LineSettings& out) {
  termios2 t{};
  if (int err = Get(fd, t)) return err;
  Decode(t, out);
  return 0;
}

}  // namespace serial
