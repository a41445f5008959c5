/*
 * Runs the port control through the Modbus open and close sequences and looks up the delay factor
 * for the port last opened.
 */
#include "serial/link.h"

namespace serial {

Link::Link(std::unique_ptr<Backend> backend, PortResolver resolve)
    : RS232(std::move(backend), std::move(resolve)) {}

void Link::FillDelayFactor() {
  constexpr int32_t kFactors[] = {1, 2, 3, 4, 6, 12, 16};
  for (size_t i = 0; i < std::size(kFactors); ++i) DelayFactor[i] = kFactors[i];
}

// Once the table is filled, position 4 gives 6. Positions 7 to 10 lie inside the table and give 0,
// not an empty result.
std::optional<int32_t> Link::TimingFactor() const {
  const int position = PortIndex.value_or(0);
  if (position < 0 || position >= kDelayFactorSize) return std::nullopt;
  return DelayFactor[static_cast<size_t>(position)];
}

Error Link::OpenModbus(const PortOptions& options, int portPosition, const std::string& device) {
  RS232.SetDevice(device);
  // The settings go in before SetPortOpen, and the first one refused ends the sequence there.
  if (Error e = RS232.SetOptions(options)) return e;
  if (Error e = RS232.SetCommPort(static_cast<int16_t>(portPosition + 1))) return e;
  if (Error e = RS232.SetInputMode(1)) return e;
  if (Error e = RS232.SetRTSEnable(true)) return e;
  if (Error e = RS232.SetDTREnable(true)) return e;
  if (Error e = RS232.SetEOFEnable(false)) return e;
  if (Error e = RS232.SetHandshaking(0)) return e;
  if (Error e = RS232.SetPortOpen(true)) return e;
  // Set last, so a failed open leaves TimingFactor on the earlier position.
  PortIndex = static_cast<int16_t>(portPosition);
  return {};
}

void Link::CloseModbus() {
  if (!RS232.PortOpen()) return;
  RS232.SetDTREnable(false);
  RS232.SetRTSEnable(false);
  RS232.SetPortOpen(false);
}

}  // namespace serial
