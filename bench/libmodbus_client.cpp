// Built only when pkg-config finds libmodbus; libmodbus_missing.cpp stands in otherwise.
#include <modbus.h>

#include <cerrno>

#include "bench/client.h"

namespace bench {
namespace {

// Hands each exchange to one libmodbus call, which builds the request, waits for the reply and
// checks it. ctx_ is owned here and is non-null only between a successful Open() and Close();
// Run() needs it open.
class LibmodbusClient : public Client {
 public:
  ~LibmodbusClient() override { Close(); }
  const char* Name() const override { return "libmodbus"; }

  std::string Open(const std::string& device, uint32_t baud) override {
    Close();
    ctx_ = modbus_new_rtu(device.c_str(), static_cast<int>(baud), 'N', 8, 2);
    if (ctx_ == nullptr) return std::string("modbus_new_rtu: ") + modbus_strerror(errno);
    if (modbus_set_slave(ctx_, kBusAddress) != 0 || modbus_connect(ctx_) != 0) {
      // Copied before Close(), whose own calls may change errno.
      const std::string why = modbus_strerror(errno);
      Close();
      return "libmodbus: " + why;
    }
    return {};
  }

  void Close() override {
    if (ctx_ == nullptr) return;
    modbus_close(ctx_);
    modbus_free(ctx_);
    ctx_ = nullptr;
  }

  bool Run(const Transaction& t) override {
    const int done = Call(t);
    // libmodbus returns how many registers or bits it handled, or -1, so only the full count
    // passes. The text outlives later successes, so read it after a failed Run().
    if (done != t.count) error_ = modbus_strerror(errno);
    return done == t.count;
  }

  std::string LastError() const override { return error_; }

 private:
  int Call(const Transaction& t) {
    switch (t.function) {
      case 4:
        return modbus_read_input_registers(ctx_, t.start, t.count, registers_);
      case 3:
        return modbus_read_registers(ctx_, t.start, t.count, registers_);
      case 16:
        // Refilled for every write because the register reads above store their replies in the
        // same array.
        for (size_t i = 0; i < kRegisterValues.size(); ++i) registers_[i] = kRegisterValues[i];
        return modbus_write_registers(ctx_, t.start, t.count, registers_);
      case 2:
        return modbus_read_input_bits(ctx_, t.start, t.count, bits_);
      case 15:
        // libmodbus takes one byte per coil and packs the bits itself.
        for (int32_t i = 0; i < 16; ++i) bits_[i] = CoilValue(i) ? 1 : 0;
        return modbus_write_bits(ctx_, t.start, t.count, bits_);
    }
    return -1;
  }

  modbus_t* ctx_ = nullptr;
  // libmodbus is told only the count, not the array size: a read of more than 8 registers or 16
  // bits would overrun these.
  uint16_t registers_[8]{};
  uint8_t bits_[16]{};
  std::string error_;
};

}  // namespace

std::unique_ptr<Client> MakeLibmodbusClient() {
  return std::make_unique<LibmodbusClient>();
}

}  // namespace bench
