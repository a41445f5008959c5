// kelm-sim's module as the peer of an in-memory line: every frame the program
// writes is heard at the settings the program last gave the line, and the
// reply is there at once. A test can silence the module, or change a reply
// before it goes out (a broken checksum, an exception, a short answer).
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "sim/kelm_module.h"
#include "tests/support/fake_backend.h"

namespace test_support {

class FakeLineModule {
 public:
  // Serves a fresh module with `setup` from now on.
  void Serve(sim::ModuleSetup setup) { module_ = std::make_unique<sim::KelmModule>(setup); }
  sim::KelmModule& Module() { return *module_; }
  sim::ModuleTables& Tables() { return module_->Tables(); }

  // Makes this module the line's peer; it must outlive the line's use.
  void Attach(serial::FakeLine& line) {
    line.peer = [this](std::span<const uint8_t> frame, serial::FakeLine& l) { Hear(frame, l); };
  }

  // What the module hears and answers, in order.
  void Hear(std::span<const uint8_t> frame, serial::FakeLine& line) {
    if (silent || !module_) return;
    const serial::LineSettings at =
        line.configured.empty() ? serial::LineSettings{} : line.configured.back();
    std::vector<sim::Exchange> exchanges = module_->Receive(frame, at);
    for (sim::Exchange& ex : module_->Silence()) exchanges.push_back(std::move(ex));
    for (sim::Exchange& ex : exchanges) {
      if (alter && !ex.reply.empty()) alter(ex.reply);
      line.Inject(ex.reply);
    }
  }

  bool silent = false;  // as a module that is not on the line
  std::function<void(std::vector<uint8_t>& reply)> alter;

 private:
  std::unique_ptr<sim::KelmModule> module_;
};

}  // namespace test_support
