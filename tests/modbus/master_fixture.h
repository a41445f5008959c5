// A master over the in-memory line, opened as the window opens it (COM1, 19200).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modbus/crc.h"
#include "modbus/master.h"
#include "modbus/module1.h"
#include "serial/link.h"
#include "tests/support/fake_backend.h"
#include "tests/support/transactions.h"

namespace modbus::testing_support {

using Bytes = std::vector<uint8_t>;

using modbus::ClosedFrame;
using test_support::Call;
using test_support::Op;
using test_support::OpName;

// Builds what a master test needs: an in-memory line, a link opened over it, the images and the
// master on top. A test scripts a reply on the line, calls Transact, then looks at the result, the
// images and the bytes written. Hex gives frames as spaced digits, so a mismatch can be read byte
// by byte.
inline std::string Hex(const Bytes& bytes) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string s;
  for (uint8_t b : bytes) {
    if (!s.empty()) s += ' ';
    s += kDigits[b >> 4];
    s += kDigits[b & 0xF];
  }
  return s;
}

class MasterFixture {
 protected:
  MasterFixture() {
    link.FillDelayFactor();
    const serial::Error e = link.OpenModbus(serial::ModuleLine(19200), 0);
    EXPECT_FALSE(e) << e.Text();
  }

  Result Transact(Op op, uint8_t address, int32_t start, int32_t count, int32_t index) {
    return Call(master, op, address, start, count, index);
  }

  // Declaration order is construction order: link takes line, and master takes m and link, so none
  // may move below its user.
  std::shared_ptr<serial::FakeLine> line = std::make_shared<serial::FakeLine>();
  serial::Link link{std::make_unique<serial::FakeBackend>(line),
                    [](int) { return std::string("/dev/fake"); }};
  Module1 m;
  Master master{m, link};
};

class MasterTest : public MasterFixture, public testing::Test {};

}  // namespace modbus::testing_support
