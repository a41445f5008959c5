// The example exchange that the tests of every layer speak: module 1 asked
// for its four input registers from register 0, answering AI-1..AI-4 =
// 258, 772, 1286, 1800 (0x0102, 0x0304, 0x0506, 0x0708). Written once, so
// that a test of the master, of the simulator and a fuzz seed cannot drift
// apart on what the example is.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace test_support {

inline const std::vector<uint8_t> kReadInputsRequest{0x01, 0x04, 0x00, 0x00,
                                                     0x00, 0x04, 0xF1, 0xC9};
inline const std::vector<uint8_t> kInputsReply{0x01, 0x04, 0x08, 0x01, 0x02, 0x03, 0x04,
                                               0x05, 0x06, 0x07, 0x08, 0xD4, 0xC9};
inline constexpr std::array<int32_t, 4> kInputsValues{258, 772, 1286, 1800};
// Module 1's answer to writing four holding registers from register 0.
inline const std::vector<uint8_t> kWriteRegistersReply{0x01, 0x10, 0x00, 0x00,
                                                       0x00, 0x04, 0xC1, 0xCA};

// `frame` with the byte at `at` replaced and the checksum left as it was (so
// that, unless the byte was the checksum's own, it is wrong too).
inline std::vector<uint8_t> WithByte(std::vector<uint8_t> frame, size_t at, uint8_t value) {
  frame.at(at) = value;
  return frame;
}

}  // namespace test_support
