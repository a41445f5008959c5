// A KELM module on the in-memory line, just enough for the window: answers
// 03, 04 and 16 at its address, or keeps silent, or answers with a broken
// checksum.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "modbus/crc.h"
#include "tests/support/fake_backend.h"

namespace window_test {

struct FakeModule {
  enum class Mode { Answer, Silent, BadChecksum };

  uint8_t address = 1;
  Mode mode = Mode::Answer;
  std::array<uint16_t, 8> holding{};
  std::array<uint16_t, 8> input{};

  // Makes this module the line's peer; the module must outlive the line's use.
  void Attach(serial::FakeLine& line);
  std::vector<uint8_t> Answer(std::span<const uint8_t> request);

 private:
  std::vector<uint8_t> ReadReply(uint8_t function, int start, int count);
  std::vector<uint8_t> WriteReply(std::span<const uint8_t> request, int start, int count);
  modbus::CrcRegister crc_;
};

}  // namespace window_test
