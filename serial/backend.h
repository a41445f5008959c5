// The contract between the serial port control and the operating system.
//
// A backend owns at most one open device. Every call returns at once except
// where its comment gives a bound. Errors are serial::Error; a backend never
// throws. After DeviceLost every further call on the device fails with
// DeviceLost again until Close() and a new Open(). Waiting is an operation of
// the backend, so that each OS waits its own way behind the one contract
// (ppoll on Linux; one wait on an overlapped read and an event on Windows).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "serial/cancel.h"
#include "serial/clock.h"
#include "serial/error.h"

namespace serial {

enum class Parity { None, Even, Odd, Mark, Space };

// How a wait for bytes ended.
enum class WaitResult { Readable, TimedOut, Cancelled, HungUp };

struct LineSettings {
  uint32_t baud = 9600;  // any positive rate; a backend refuses one it cannot come close to
  Parity parity = Parity::None;
  int dataBits = 8;  // 5..8
  int stopBits = 1;  // 1 or 2
  bool operator==(const LineSettings&) const = default;
};

// Half-duplex RS-485 with the transceiver's direction driven by the port's
// own driver through RTS: the level RTS takes while sending and after it,
// the delays between RTS and the first and last bit, and whether the
// receiver stays on while sending (then the port hears its own frames).
struct Rs485Settings {
  bool enabled = false;
  bool rtsOnSend = true;      // RTS high while sending
  bool rtsAfterSend = false;  // RTS high after sending
  uint32_t delayBeforeSendMs = 0;
  uint32_t delayAfterSendMs = 0;
  bool receiveDuringSend = false;
  bool operator==(const Rs485Settings&) const = default;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Opens `device` exclusively (no second program may share the bus),
  // non-blocking and without making it the controlling terminal, in raw
  // binary mode: no echo, no line discipline, no end-of-file character, no
  // flow control, receiver on, modem control lines ignored.
  virtual Error Open(const std::string& device) = 0;
  // Closes the device if open; bytes not yet read are gone.
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;

  // Applies rate, parity, data and stop bits. No silent fallback: a rate the
  // device cannot run within 2 %, or framing it does not keep, is
  // SettingsRefused and leaves the line as it was.
  virtual Error Configure(const LineSettings& settings) = 0;
  // Raises or drops DTR / RTS. A device without modem lines (a pseudo
  // terminal) is not an error.
  virtual Error SetDtr(bool on) = 0;
  virtual Error SetRts(bool on) = 0;

  // Sends every byte, or fails. Waits for room in the OS buffer for at most
  // the time the bytes need on the wire plus one second (then Timeout).
  virtual Error Write(std::span<const uint8_t> bytes) = 0;
  // Takes up to buffer.size() waiting bytes; `got` is 0 when nothing waits.
  // Never blocks. A read of 0 bytes on a line that said it was readable is
  // a hang-up, and comes back as DeviceLost.
  virtual Error Read(std::span<uint8_t> buffer, size_t& got) = 0;
  // The one wait for bytes: sleeps until a byte is readable, the device hangs
  // up, `cancel` (when given) is raised, or TimeSource() passes `deadline`,
  // and says which. Bytes that came before a hang-up are readable first. It
  // returns at once for what already holds; it never reads.
  virtual WaitResult WaitReadable(Clock::TimePoint deadline, const CancelFlag* cancel) = 0;
  // WaitReadable for `timeout` from now.
  WaitResult WaitReadableFor(std::chrono::nanoseconds timeout, const CancelFlag* cancel = nullptr) {
    return WaitReadable(TimeSource().Now() + timeout, cancel);
  }
  // The clock the waits keep: the steady clock for a device or a socket.
  virtual Clock& TimeSource() { return SteadyClock(); }
  // Throws away what the OS has received but nobody has read.
  virtual Error DiscardInput() = 0;
  // True where the line's rate and framing are set elsewhere and Configure
  // cannot change them (raw bytes over TCP to a device server): Configure
  // is accepted there, but a command that moves the module's rate would
  // split module and line.
  virtual bool LineFixed() const { return false; }

  // Puts the line into the driver's RS-485 mode (or out of it, with
  // enabled false) and fills `applied` with what the driver reports it runs
  // then, which may differ from what was asked (a delay it caps). A port
  // whose driver has no such mode is SettingsRefused saying so; that is
  // the default, for lines that are not a terminal device of this machine.
  // Close puts back the mode the device had before.
  virtual Error SetRs485(const Rs485Settings& wanted, Rs485Settings& applied);
  // Asks the driver to hand over each byte as it comes instead of after its
  // latency timer (ASYNC_LOW_LATENCY); `applied` is whether it now does.
  // Refused by default, as for RS-485. Close puts back the flag as it was.
  virtual Error SetLowLatency(bool on, bool& applied);

  // The cancel that ends the backend's own longer waits early (the connect
  // to a device server, the server's answers) with Cancelled; nullptr: none.
  // The session hands over its own, so that CLOSE COM and a closing window
  // never wait those out; it wakes them at once.
  virtual void WatchCancel(const CancelFlag* flag) { cancel_ = flag; }

 protected:
  const CancelFlag* WatchedCancel() const { return cancel_; }
  bool CancelRequested() const { return cancel_ != nullptr && cancel_->Cancelled(); }

 private:
  const CancelFlag* cancel_ = nullptr;
};

}  // namespace serial
