// A Form1 on the real POSIX backend, COM1 mapped to a link to the slave of a
// pseudo terminal whose other side kelm-sim's module serves from a thread of
// this process, as kelm-sim --link makes one. Every other port resolves to a
// device that does not exist.
#pragma once

#include <gtest/gtest.h>

#include <QLineEdit>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include <stdlib.h>
#include <unistd.h>

#include "serial/posix_backend.h"
#include "session/executor.h"
#include "sim/served_module.h"
#include "tests/support/example_frames.h"
#include "tests/support/hang_guard.h"
#include "window/form1.h"

namespace window_test {

class Form1SimFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const serial::Error e = served_.Open();
    ASSERT_TRUE(e.ok()) << e.Text();
    char dir[] = "/tmp/tolvane-form1-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    link_ = dir_ + "/com1";
    ASSERT_EQ(symlink(served_.Path().c_str(), link_.c_str()), 0);
    window::Form1Parts parts;
    parts.backend = std::make_unique<serial::PosixBackend>();
    const std::string link = link_;
    parts.resolve = [link](int port) { return port == 1 ? link : std::string("/nonexistent"); };
    parts.report = [this](QWidget*, const QString& title, const QString& text) {
      reports_ += (title + ": " + text + "\n").toStdString();
    };
    // The real paced pause; the session inline, so that a tick returns with its poll done.
    parts.executor = std::make_unique<session::InlineExecutor>();
    form_ = std::make_unique<window::Form1>(std::move(parts));
  }

  void TearDown() override {
    form_.reset();  // releases the slave before the server stops
    served_.Stop();
    unlink(link_.c_str());
    rmdir(dir_.c_str());
  }

  // Serves a module at `address` and `baud` that holds what ShowsTheModule
  // looks for; with `echo` on a line that hands back what the window sends.
  void StartSim(uint8_t address = 1, uint32_t baud = 19200, bool echo = false) {
    sim::ModuleSetup setup;
    setup.address = address;
    setup.baud = baud;
    std::copy(test_support::kInputsValues.begin(), test_support::kInputsValues.end(),
              setup.tables.input.begin());  // 258, 772, 1286, 1800
    setup.tables.holding = {11, 22, 33, 44, 55};
    sim::ServeOptions serve;
    serve.echo = echo;
    served_.Start({setup, serve});
  }

  // Ticks as the timer would, until `done` holds or the hang guard passes.
  bool TickUntil(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + test_support::kHangGuard;
    while (!done() && std::chrono::steady_clock::now() < giveUp) form_->TimScan_Timer();
    return done();
  }

  bool BoxesShow(size_t first, std::initializer_list<const char*> texts) const {
    size_t i = first;
    for (const char* t : texts)
      if (form_->ADC[i++]->text() != t) return false;
    return true;
  }
  // Both sides show the inputs and the first four holding registers of StartSim's module.
  bool ShowsTheModule() const {
    return BoxesShow(0, {"258", "772", "1286", "1800"}) && BoxesShow(4, {"11", "22", "33", "44"});
  }

  sim::ServedModule served_;
  std::string dir_;
  std::string link_;  // what COM1 names: a link to the served line
  std::unique_ptr<window::Form1> form_;
  std::string reports_;
};

}  // namespace window_test
