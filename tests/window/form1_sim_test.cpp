// Form1 end to end: the real POSIX backend on a pseudo terminal whose other
// side is served by the simulated KELM module, COM1 mapped to its slave.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "serial/posix_backend.h"
#include "serial/pseudo_terminal.h"
#include "sim/kelm_module.h"
#include "sim/serve_loop.h"
#include "window/form1.h"
#include "window/lamp.h"

namespace window_test {
namespace {

using std::chrono::steady_clock;

constexpr auto kHangGuard = std::chrono::seconds(2);

class Form1OnSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const serial::Error e = pty_.Open();
    ASSERT_TRUE(e.ok()) << e.Text();
    sim::ModuleSetup setup;
    setup.tables.input = {258, 772, 1286, 1800};
    setup.tables.holding = {11, 22, 33, 44, 55};
    module_ = std::make_unique<sim::KelmModule>(setup);
    server_ = std::thread([this] { sim::Serve(*module_, pty_, {}, stop_); });

    window::Form1Parts parts;
    parts.backend = std::make_unique<serial::PosixBackend>();
    const std::string slave = pty_.SlavePath();
    parts.resolve = [slave](int port) { return port == 1 ? slave : std::string("/nonexistent"); };
    parts.report = [this](QWidget*, const QString& title, const QString& text) {
      reports_ += (title + ": " + text + "\n").toStdString();
    };
    form_ = std::make_unique<window::Form1>(std::move(parts));
  }

  void TearDown() override {
    form_.reset();  // releases the slave before the server stops
    stop_ = true;
    if (server_.joinable()) server_.join();
  }

  // Ticks as the timer would, until `done` holds or the hang guard passes.
  bool TickUntil(const std::function<bool()>& done) {
    const auto giveUp = steady_clock::now() + kHangGuard;
    while (!done() && steady_clock::now() < giveUp) form_->TimScan_Timer();
    return done();
  }

  bool BoxesShow(size_t first, std::initializer_list<const char*> texts) const {
    size_t i = first;
    for (const char* t : texts)
      if (form_->ADC[i++]->text() != t) return false;
    return true;
  }

  serial::PseudoTerminal pty_;
  std::unique_ptr<sim::KelmModule> module_;
  std::atomic<bool> stop_{false};
  std::thread server_;
  std::unique_ptr<window::Form1> form_;
  std::string reports_;
};

TEST_F(Form1OnSimTest, OpenComShowsTheModulesValuesAndAoSetIsReadBack) {
  form_->Command1->click();
  ASSERT_TRUE(form_->Link.RS232.PortOpen()) << reports_;

  EXPECT_TRUE(TickUntil([&] {
    return BoxesShow(0, {"258", "772", "1286", "1800"}) && BoxesShow(4, {"11", "22", "33", "44"});
  }));
  EXPECT_EQ(form_->Shape1->FillColor(), QColor(255, 0, 0));

  form_->cont->click();
  form_->ADC[4]->setText("100");
  form_->ADC[5]->setText("2.5");
  form_->ADC[6]->setText("65535");
  form_->ADC[7]->setText("");
  form_->Command4->click();
  EXPECT_EQ(form_->CommOk(), true);
  EXPECT_EQ(form_->ScanMode, -1);

  // The boxes keep the typed text until an AO poll brings the module's values.
  EXPECT_TRUE(TickUntil([&] { return BoxesShow(4, {"100", "2", "65535", "0"}); }));
  EXPECT_EQ(form_->Shape1->FillColor(), QColor(255, 0, 0));
  EXPECT_TRUE(reports_.empty()) << reports_;
}

}  // namespace
}  // namespace window_test
