// The Backend over telnet with the RFC 2217 COM-PORT-OPTION
// (rfc2217://HOST:PORT): the device server's own serial line is set to the
// rate and framing asked for, and each setting must be confirmed by the
// server before it counts. Data bytes 0xFF are doubled on the way out and
// undoubled on the way in.
#pragma once

#include <array>
#include <chrono>
#include <deque>
#include <optional>
#include <vector>

#include "serial/backend.h"
#include "serial/tcp_connection.h"
#include "serial/telnet_stream.h"

namespace serial {

// COM-PORT-OPTION commands from client to server; the server answers with
// the same command + 100.
namespace rfc2217 {
inline constexpr uint8_t kSetBaudRate = 1;
inline constexpr uint8_t kSetDataSize = 2;
inline constexpr uint8_t kSetParity = 3;
inline constexpr uint8_t kSetStopSize = 4;
inline constexpr uint8_t kSetControl = 5;
inline constexpr uint8_t kPurgeData = 12;
inline constexpr uint8_t kServerAnswer = 100;

inline constexpr uint8_t kDtrOn = 8;
inline constexpr uint8_t kDtrOff = 9;
inline constexpr uint8_t kRtsOn = 11;
inline constexpr uint8_t kRtsOff = 12;
inline constexpr uint8_t kPurgeReceiveBuffer = 1;
}  // namespace rfc2217

// How long the backend waits for the server's answers.
struct Rfc2217Bounds {
  // For the server to take the option and to confirm each line setting.
  std::chrono::milliseconds answer{2000};
  // For an answer to a modem-line request or a purge, which some servers
  // never give (ser2net on a pseudo terminal); without one the request is
  // taken as done and the next ones are not waited for.
  std::chrono::milliseconds quietAnswer{300};
};

class Rfc2217Backend : public Backend {
 public:
  static constexpr std::chrono::milliseconds kAnswerBound = Rfc2217Bounds{}.answer;
  static constexpr std::chrono::milliseconds kQuietAnswerBound = Rfc2217Bounds{}.quietAnswer;
  // Received data kept for the caller; beyond it the oldest bytes go, as a
  // UART's buffer overruns, so that a server that floods the link cannot
  // take the memory.
  static constexpr size_t kReceiveLimit = 64 * 1024;

  explicit Rfc2217Backend(Rfc2217Bounds bounds = {}) : bounds_(bounds) {}

  Error Open(const std::string& device) override;
  void Close() override;
  bool IsOpen() const override { return connection_.IsOpen(); }
  // Sets rate, data size, parity and stop size on the server and checks
  // each answer: a value other than the one asked for, or no answer, is
  // SettingsRefused, and the settings that held before are asked for again.
  Error Configure(const LineSettings& settings) override;
  Error SetDtr(bool on) override;
  Error SetRts(bool on) override;
  Error Write(std::span<const uint8_t> bytes) override;
  Error Read(std::span<uint8_t> buffer, size_t& got) override;
  // Telnet commands alone do not end it: only data, the server going away,
  // the cancel or the deadline.
  WaitResult WaitReadable(Clock::TimePoint deadline, const CancelFlag* cancel) override;
  // PURGE-DATA of the server's receive buffer, and what has arrived here;
  // data that came before the server's answer is dropped with it.
  Error DiscardInput() override;

 private:
  Error Pump();
  void Keep(std::span<const uint8_t> data);
  void Handle(const telnet::Command& command);
  void Reply(uint8_t verb, uint8_t option);
  Error SendRaw(const std::vector<uint8_t>& bytes);
  Error SendCommand(uint8_t command, std::span<const uint8_t> value);
  // Waits for the answer to `command`; nullopt when none came within `bound`.
  Error AwaitAnswer(uint8_t command, std::chrono::milliseconds bound,
                    std::optional<std::vector<uint8_t>>& answer);
  Error AwaitComPortOption();
  // Until the server sends something or `deadline` has passed; false when
  // the watched cancel ended the wait.
  bool AwaitServer(Clock::TimePoint deadline);
  Error WaitCancelled() const;
  Error SendSettings(const LineSettings& settings);
  Error CheckSettings(const LineSettings& settings);
  Error QuietRequest(uint8_t command, uint8_t value, bool& silent);

  Rfc2217Bounds bounds_;
  TcpConnection connection_;
  telnet::StreamParser parser_;
  std::string device_;
  std::deque<uint8_t> rx_;
  std::vector<telnet::Command> answers_;  // COM-PORT-OPTION answers not yet taken
  std::array<bool, 256> weWill_{};
  std::array<bool, 256> weDo_{};
  std::optional<bool> comPortTaken_;  // the server's DO / DONT COM-PORT-OPTION
  std::optional<LineSettings> confirmed_;
  uint32_t baud_ = 9600;
  // Servers that did not answer once are not waited for again on the same device.
  std::string quietDevice_;
  bool modemLinesSilent_ = false;
  bool purgeSilent_ = false;
};

}  // namespace serial
