/*
 * Runs benchmark transactions through the link and the Modbus master behind the Client interface.
 * Open() builds the link, opens the line and only then makes the master; Run() needs that master,
 * so it may follow only a successful Open(). The result of the last call is kept for LastError().
 */
#include <memory>

#include "bench/client.h"
#include "modbus/master.h"
#include "modbus/module1.h"
#include "serial/link.h"
#include "serial/posix_backend.h"
#include "tests/support/transactions.h"

namespace bench {
namespace {

class TolvaneClient : public Client {
 public:
  const char* Name() const override { return "tolvane"; }

  std::string Open(const std::string& device, uint32_t baud) override {
    Close();
    link_ = std::make_unique<serial::Link>(std::make_unique<serial::PosixBackend>(),
                                           [device](int) { return device; });
    link_->FillDelayFactor();
    if (const serial::Error e = link_->OpenModbus(serial::ModuleLine(baud), 0)) return e.Text();
    // With a cancel, as the session runs it: every wait watches its eventfd.
    link_->RS232.WatchCancel(&cancel_);
    master_ = std::make_unique<modbus::Master>(module_, *link_, &cancel_);
    // The same values RequestFrame() encodes, so the writes carry the same data as the frames
    // built there.
    for (size_t i = 0; i < kRegisterValues.size(); ++i) module_.HoldingRegs[i] = kRegisterValues[i];
    for (int32_t i = 0; i < 16; ++i) module_.CoilBits[static_cast<size_t>(i)] = CoilValue(i);
    return {};
  }

  void Close() override {
    // The master was built on the link, so it goes first. After a failed open there is a link but
    // no master.
    master_.reset();
    if (link_) link_->CloseModbus();
    link_.reset();
  }

  bool Run(const Transaction& t) override {
    last_ = Call(t);
    return last_.ok();
  }

  std::string LastError() const override { return last_.Text(); }
  int64_t Polls() const override { return module_.WaitCount; }

 private:
  modbus::Result Call(const Transaction& t) {
    const auto op = test_support::OpForFunction(t.function);
    // An unknown function code becomes a failed result, and the master is not called.
    if (!op) {
      modbus::Result refused;
      refused.status = modbus::Status::InvalidArgument;
      refused.osMessage = "no such transaction";
      return refused;
    }
    return test_support::Call(*master_, *op, kBusAddress, t.start, t.count, 0);
  }

  modbus::Module1 module_;
  serial::CancelFlag cancel_;
  std::unique_ptr<serial::Link> link_;
  std::unique_ptr<modbus::Master> master_;
  modbus::Result last_;
};

}  // namespace

std::unique_ptr<Client> MakeTolvaneClient() {
  return std::make_unique<TolvaneClient>();
}

}  // namespace bench
