// The serial port control RS232: the members the program uses, over a Backend.
//
// It keeps its own receive buffer: InBufferCount moves what the OS has
// received into it, Input takes from it. A read of the count that finds
// nothing new is paced to kEmptyPollPace on average against the monotonic
// clock, asleep in the backend, so on a silent line a bound counted in polls
// is a bound in time on any machine (20,000 empty polls take about 200 ms).
// One sleep stands for kPollsPerSleep polls, so waiting costs a couple of
// system calls per millisecond rather than per poll. A byte that arrives ends
// the sleep at once and starts the pacing afresh, so while a reply trickles in
// the polls count for less time (up to a sleep per byte).
//
// Output first waits for the line's inter-frame silence after the last bytes
// received (AwaitSilence); a caller that drops stale input waits before that.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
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

class SerialPortControl {
 public:
  static constexpr std::chrono::microseconds kEmptyPollPace{10};
  // Empty polls whose pace one sleep covers (1 ms); a byte ends it at once.
  static constexpr int32_t kPollsPerSleep = 100;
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
  // Settings taken.
  const PortOptions& Options() const { return options_; }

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
  // Starts a new reply wait for the pacing.
  Error Output(std::span<const uint8_t> bytes);
  // Returns once InterFrameSilence has passed since the last bytes received,
  // taking what comes meanwhile into the receive buffer, or kSilenceLimit
  // after that. At once for a backend that does not sleep in real time.
  void AwaitSilence();
  // Number of received bytes waiting (after taking in what the OS holds).
  int16_t InBufferCount();
  // Throws away every waiting byte, the OS's included (InBufferCount = 0).
  // `dropped`, when given, counts the bytes thrown away that the port saw:
  // its own buffer and up to kInBufferSize the OS still held.
  Error ClearInBuffer(size_t* dropped = nullptr);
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
  void SetDevice(const std::string& device) { device_ = device; }
  // The device path that CommPort maps to, or the one set by SetDevice.
  std::string DevicePath() const { return device_.empty() ? resolve_(commPort_) : device_; }
  // Whether the line's rate is fixed by the other end (see Backend::LineFixed).
  bool LineFixed() const { return backend_->LineFixed(); }
  // See Backend::WatchCancel.
  void WatchCancel(const CancelFlag* flag) { backend_->WatchCancel(flag); }

 private:
  Error Fail(Error e);
  Error Succeed();
  Error Open();
  void Close();
  Error Drain(size_t& got);
  void NoteLoss(const Error& e);
  bool PaceEmptyPoll();
  void CreditOverduePolls();
  void StopPacing();

  std::unique_ptr<Backend> backend_;
  PortResolver resolve_;
  std::string device_;
  bool open_ = false;
  bool lost_ = false;
  std::string settings_ = "9600,N,8,1";
  PortOptions options_;  // its line follows Settings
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
  bool pacing_ = false;
  int32_t credit_ = 0;  // empty polls already answered by a later read
  std::chrono::steady_clock::time_point nextPoll_{};
  std::chrono::steady_clock::time_point lastHeard_{};  // the last read that found bytes
};

}  // namespace serial
