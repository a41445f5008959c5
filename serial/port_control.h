// The serial port control RS232: the members the program uses, over a Backend.
//
// It keeps its own receive buffer: InBufferCount moves what the OS has
// received into it, Input takes from it. A reply is waited for by AwaitBytes:
// one wait on the line and the cancel for the first byte, every byte that
// waits taken in one read, and while the reply comes in, asleep for the wire
// time of the bytes still due. So the thread wakes a few times per reply, not
// per byte or per poll, and once for a whole silent time-out.
//
// Output first waits for the line's inter-frame silence after the last bytes
// received (AwaitSilence), and so does ClearInBuffer, so that a frame still
// on its way is dropped whole; neither waits or reads for a line that has
// been quiet that long already.
//
// With the echo option the line hands back every byte sent before anything
// else (an RS-485 adapter that hears its own transmitter). The port takes
// exactly those bytes off as they come in, before any reaches the receive
// buffer, so every wait for a reply and every count sees the reply alone.
// The first byte that is not the one sent ends the echo there: it and the
// echo bytes so far go into the buffer, as the line had them, and the check
// (Echo) says where it differed.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "serial/backend.h"
#include "serial/error.h"
#include "serial/port_names.h"
#include "serial/port_options.h"

namespace serial {

// The silence an RTU frame must follow: 3.5 characters (start, data, parity
// and stop bits each), a fixed 1.75 ms above 19200 baud. Sent at once after a
// reply, a request may start while the module, or its RS-485 driver, is still
// on the last frame.
std::chrono::nanoseconds InterFrameSilence(const LineSettings& line);

// The wire time of one character: start, data, parity and stop bits.
std::chrono::nanoseconds CharacterTime(const LineSettings& line);

// The echo of the last bytes sent, with the echo option: how many were due,
// how many came back and were dropped, and where the line first had another
// byte instead (then it took no more as echo).
struct EchoCheck {
  size_t due = 0;
  size_t dropped = 0;
  bool differed = false;
  bool complete() const { return due > 0 && dropped == due; }
};

// What the driver runs since the last open, as it reported it.
struct LineFacts {
  std::optional<Rs485Settings> rs485;  // RS-485 as read back, where asked for or already on
  std::optional<bool> lowLatency;      // where low latency was asked for
  bool echo = false;                   // the echo is taken off (the device's options included)
  // Why low latency was asked for and not set; the port runs without it.
  std::string lowLatencyRefused;
  text::Words lowLatencyRefusedWhy;  // the same as words the window translates
};

class SerialPortControl {
 public:
  static constexpr size_t kInBufferSize = 4096;
  // A line that never falls silent is no reason to stop sending: the wait
  // for silence lasts at most this much longer than the silence itself.
  static constexpr std::chrono::milliseconds kSilenceLimit{100};
  // A rate typed far below the module's (50 baud: 770 ms) would hold every
  // request that long, with no cancel: the silence kept is at most this.
  static constexpr std::chrono::milliseconds kLongestSilence{200};

  explicit SerialPortControl(std::unique_ptr<Backend> backend,
                             PortResolver resolve = DefaultPortResolver());

  // True exactly while the port is open (also after the device was lost,
  // until the port is closed).
  bool PortOpen() const { return open_; }
  // Opens the device of CommPort with the current Settings and modem lines;
  // the receive buffer starts empty. Closing discards unread bytes.
  Error SetPortOpen(bool open);

  const std::string& Settings() const { return settings_; }
  // Accepted also while open: then it governs the next bytes at once.
  Error SetSettings(const std::string& text);
  // How the port runs, or will run at the next open: the line of the last
  // Settings taken, and the line options of the last SetOptions.
  const PortOptions& Options() const { return options_; }
  // Settings from the line of `options`, and its line options (RS-485, echo,
  // low latency), which take effect at the next open. A device whose name
  // carries options of its own (a TOLVANE_COMn of /dev/ttyS1?rs485) adds
  // them at that open.
  Error SetOptions(const PortOptions& options);
  // What the driver reported at the last open.
  const LineFacts& Facts() const { return facts_; }
  // The echo of the last Output; nothing due without the echo option.
  const EchoCheck& Echo() const { return echo_; }

  int16_t CommPort() const { return commPort_; }
  Error SetCommPort(int16_t port);  // 1.. ; 0 or negative names no port

  int32_t InputMode() const { return inputMode_; }
  Error SetInputMode(int32_t mode);  // 0 text, 1 binary: both hand over raw bytes
  bool RTSEnable() const { return rts_; }
  Error SetRTSEnable(bool on);
  bool DTREnable() const { return dtr_; }
  Error SetDTREnable(bool on);
  bool EOFEnable() const { return eof_; }
  Error SetEOFEnable(bool on);  // only off: every byte value passes
  int32_t Handshaking() const { return handshaking_; }
  Error SetHandshaking(int32_t mode);  // only 0: no flow control

  // Sends every byte, index 0 first, once the line is silent (AwaitSilence).
  Error Output(std::span<const uint8_t> bytes);
  // Returns once InterFrameSilence has passed since the last bytes received,
  // taking what comes meanwhile into the receive buffer, or kSilenceLimit
  // after that, or when the watched cancel is raised. Without bytes heard
  // that recently it returns at once, with no call to the OS.
  void AwaitSilence();
  // Number of received bytes waiting (after taking in what the OS holds).
  int16_t InBufferCount();
  // Throws away every waiting byte, the OS's included (InBufferCount = 0).
  // Bytes that the one look at the OS finds may be a frame on its way: the
  // line's silence is waited for first, so that it goes whole. One flush.
  // `dropped`, when given, counts the bytes thrown away that the port saw:
  // its own buffer and up to kInBufferSize the OS still held.
  Error ClearInBuffer(size_t* dropped = nullptr);

  // How AwaitBytes spends a reply that has begun to come in: asleep until
  // the wire time says every byte it waits for is due (AllDue), or all but
  // the last (AllButLast), which it then waits for on the line, so that the
  // last byte is taken the moment it comes.
  enum class Batch { AllDue, AllButLast };
  enum class Await { Arrived, TimedOut, Cancelled, Failed };  // Failed: LastError says why
  // Takes in what comes until `want` bytes wait (Arrived), TimeSource()
  // passes `deadline`, `cancel` (when given) is raised, or the port fails.
  // After a time-out nothing more is read: late bytes stay with the OS.
  Await AwaitBytes(size_t want, Clock::TimePoint deadline, const CancelFlag* cancel, Batch batch);
  // Bytes in the port's own buffer, without asking the OS.
  size_t Waiting() const { return rx_.size(); }
  // The clock of the backend, which every wait keeps.
  Clock& TimeSource() const { return backend_->TimeSource(); }
  int16_t InputLen() const { return inputLen_; }
  void SetInputLen(int16_t n) { inputLen_ = n; }
  // The InputLen oldest waiting bytes (all of them when InputLen is 0),
  // removed from the buffer. Empty when nothing waits or the port is closed.
  std::vector<uint8_t> Input();
  // The `n` oldest waiting bytes (fewer when fewer wait), left in the buffer:
  // a look at what InBufferCount took in, without taking it.
  std::vector<uint8_t> Peek(size_t n) const;

  // The last failure of any member; kind None after a success.
  const Error& LastError() const { return lastError_; }
  // The device opened instead of what CommPort maps to (a port the operator
  // typed); empty: CommPort's device.
  void SetDevice(const std::string& device) {
    device_ = device;
    if (!open_) tried_.clear();
  }
  // The device path that CommPort maps to, or the one set by SetDevice. From
  // an open, also one that failed, until the port is closed or given another
  // port, the device that open tried: CommPort is mapped once per open, since
  // mapping it may mean reading the machine's ports.
  std::string DevicePath() const;
  // Whether the line's rate is fixed by the other end (see Backend::LineFixed).
  bool LineFixed() const { return backend_->LineFixed(); }
  // The cancel that ends the port's own waits (the silence) and the
  // backend's; see Backend::WatchCancel.
  void WatchCancel(const CancelFlag* flag) {
    cancel_ = flag;
    backend_->WatchCancel(flag);
  }

 private:
  Error Fail(Error e);
  Error Succeed();
  Error Open();
  void Close();
  Error Drain(size_t& got);
  size_t TakeEcho(std::span<const uint8_t> chunk);
  Error ApplyLineOptions(const PortOptions& options);
  void NoteLoss(const Error& e);
  bool HeardWithin(std::chrono::nanoseconds span) const;
  Clock::TimePoint BatchDue(size_t want, Batch batch) const;
  void TakeFromBuffer(size_t n);

  std::unique_ptr<Backend> backend_;
  PortResolver resolve_;
  std::string device_;
  std::string tried_;  // the device of the last open, until Close or a new port
  bool open_ = false;
  bool lost_ = false;
  std::string settings_ = "9600,N,8,1";
  PortOptions options_;  // its line follows Settings
  LineFacts facts_;
  bool echoOn_ = false;   // the echo option of the open port, its device's included
  bool rs485On_ = false;  // the driver runs RS-485 and drives RTS
  EchoCheck echo_;
  std::vector<uint8_t> echoDue_;  // the bytes of the last Output still to come back
  int16_t commPort_ = 1;
  int32_t inputMode_ = 0;
  bool rts_ = false;
  bool dtr_ = false;
  bool eof_ = false;
  int32_t handshaking_ = 0;
  int16_t inputLen_ = 0;
  std::deque<uint8_t> rx_;
  Error lastError_;
  Error lostError_;
  const CancelFlag* cancel_ = nullptr;
  Clock::TimePoint lastHeard_{};  // the last read that found bytes
  // When the bytes of the frame coming in are due: the `count`-th waiting
  // byte came `at`, each byte after it one character time later. Unset
  // (count 0) while nothing waits that a wait on the line saw arrive.
  struct Schedule {
    Clock::TimePoint at{};
    size_t count = 0;
  };
  Schedule schedule_;
};

}  // namespace serial
