// Module configuration outside the Modbus function set: three five-byte
// frames to bus address 255, a counted pause after each, and the baud scan.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "modbus/crc.h"
#include "serial/error.h"
#include "serial/link.h"

namespace config {

using Frame = std::array<uint8_t, 5>;

inline constexpr uint8_t kConfigAddress = 0xFF;
inline constexpr uint8_t kSetAddress = 0x1F;
inline constexpr uint8_t kSetBaud = 0x21;
inline constexpr uint8_t kQueryAddress = 0x22;
inline constexpr int32_t kPassesPerFactor = 10'000'000;

// FF 1F a CRClo CRChi
Frame SetAddressFrame(modbus::CrcRegister& crc, uint8_t newAddress);
// FF 21 code CRClo CRChi; code = baud list position + 1 (1 = 38400 ... 6 = 4800)
Frame SetBaudFrame(modbus::CrcRegister& crc, uint8_t baudCode);
// FF 22 CRClo CRChi 00
Frame QueryAddressFrame(modbus::CrcRegister& crc);

// The pause after a configuration frame: an empty counted loop of
// factor x 10,000,000 + 1 passes.
class Pause {
 public:
  virtual ~Pause() = default;
  virtual void Run(int32_t factor) = 0;
};

// The real pause. The passes are paced against the monotonic clock so that
// 1,000,000 passes take at least kPacePerMillionPasses on any machine, and the
// time beyond the bare passes is spent asleep: factor 1 lasts about 100 ms.
// A negative factor runs no pass; one above 214 runs as 214, the largest
// whose last pass still fits the signed 32-bit counter.
class PacedPause : public Pause {
 public:
  static constexpr std::chrono::milliseconds kPacePerMillionPasses{10};
  void Run(int32_t factor) override;
};

// ADDR SET after its guard: send the frame, pause with the link's factor,
// drop whatever came back, close and reopen the port.
serial::Error SetModuleAddress(modbus::CrcRegister& crc, serial::Link& link, uint8_t newAddress,
                               Pause& pause);

// BPS SET after its guard: send the frame, pause with the link's factor, set
// the port to SettingsText(baudText), close and reopen. Nothing is read.
serial::Error SetModuleBaud(modbus::CrcRegister& crc, serial::Link& link, uint8_t baudCode,
                            const std::string& baudText, Pause& pause);

struct ScanResult {
  std::optional<int> position;  // baud list position that answered
  uint8_t address = 0;          // third byte of the answer
  serial::Error error;          // a settings text the port refused stops the scan
};

// RTU SCAN: for positions 0..5, `selectRate(p)` selects list entry p and
// returns the text the list then shows; the port takes that rate, the query
// goes out, the pause runs with DelayFactor(p), and exactly five waiting
// bytes count as an answer.
ScanResult ScanForModule(modbus::CrcRegister& crc, serial::Link& link,
                         const std::function<std::string(int position)>& selectRate, Pause& pause);

}  // namespace config
