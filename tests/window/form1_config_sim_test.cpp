// ADDR SET, BPS SET and RTU SCAN end to end: the real POSIX backend on a
// pseudo terminal served by the simulated KELM module, with the window's own
// paced pause, so that the module's answer has to arrive in real time.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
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

constexpr auto kTickGuard = std::chrono::seconds(2);
constexpr std::array<uint32_t, 6> kRates{38400, 28800, 19200, 14400, 9600, 4800};
const QColor kRed(255, 0, 0);
const QColor kGrey(100, 100, 100);

class ConfigOnSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const serial::Error e = pty_.Open();
    ASSERT_TRUE(e.ok()) << e.Text();
    window::Form1Parts parts;
    parts.backend = std::make_unique<serial::PosixBackend>();
    const std::string slave = pty_.SlavePath();
    parts.resolve = [slave](int port) { return port == 1 ? slave : std::string("/nonexistent"); };
    parts.report = [this](QWidget*, const QString& title, const QString& text) {
      reports_ += (title + ": " + text + "\n").toStdString();
    };
    form_ = std::make_unique<window::Form1>(std::move(parts));  // the real paced pause
  }

  void TearDown() override {
    form_.reset();  // releases the slave before the server stops
    stop_ = true;
    if (server_.joinable()) server_.join();
  }

  void StartSim(uint8_t address, uint32_t baud) {
    sim::ModuleSetup setup;
    setup.address = address;
    setup.baud = baud;
    setup.tables.input = {258, 772, 1286, 1800};
    setup.tables.holding = {11, 22, 33, 44, 55};
    module_ = std::make_unique<sim::KelmModule>(setup);
    server_ = std::thread([this] { sim::Serve(*module_, pty_, {}, stop_); });
  }

  // OPEN COM on COM1 at baud list position `baud`, then RTU SET.
  void OpenInSettingMode(int baud) {
    form_->Combo2->setCurrentIndex(baud);
    form_->Command1->click();
    ASSERT_TRUE(form_->Link.RS232.PortOpen()) << reports_;
    form_->cont->click();
    ASSERT_EQ(form_->ScanMode, 0);
  }

  // Ticks as the timer would, until `done` holds or the guard passes.
  bool TickUntil(const std::function<bool()>& done) {
    const auto giveUp = steady_clock::now() + kTickGuard;
    while (!done() && steady_clock::now() < giveUp) form_->TimScan_Timer();
    return done();
  }

  // Blanks the value boxes, then ticks until both sides show the module's values.
  bool PollingShowsTheModule() {
    for (size_t i = 0; i < 8; ++i) form_->ADC[i]->setText("-");
    return TickUntil([&] {
      return BoxesShow(0, {"258", "772", "1286", "1800"}) && BoxesShow(4, {"11", "22", "33", "44"});
    });
  }

  bool BoxesShow(size_t first, std::initializer_list<const char*> texts) const {
    size_t i = first;
    for (const char* t : texts)
      if (form_->ADC[i++]->text() != t) return false;
    return true;
  }

  uint32_t LineRate() const {
    serial::LineSettings s;
    return pty_.ReadSettings(s) ? 0 : s.baud;
  }

  bool InReadingMode() const {
    return form_->ScanMode == -1 && form_->scan->isChecked() && !form_->Command2->isEnabled() &&
           !form_->Combo2->isEnabled();
  }

  serial::PseudoTerminal pty_;
  std::unique_ptr<sim::KelmModule> module_;
  std::atomic<bool> stop_{false};
  std::thread server_;
  std::unique_ptr<window::Form1> form_;
  std::string reports_;
};

TEST_F(ConfigOnSimTest, AddrSetMovesTheModuleAndPollingFollows) {
  StartSim(1, 19200);
  OpenInSettingMode(2);
  form_->ADC[8]->setText("17");
  form_->Command2->click();
  EXPECT_TRUE(InReadingMode());
  EXPECT_EQ(form_->Shape1->FillColor(), kRed);
  EXPECT_TRUE(PollingShowsTheModule()) << reports_;
  EXPECT_EQ(form_->Shape1->FillColor(), kRed);

  // The old address no longer answers.
  form_->ADC[8]->setText("1");
  form_->TimScan_Timer();
  EXPECT_EQ(form_->Shape1->FillColor(), kGrey);
  EXPECT_TRUE(reports_.empty()) << reports_;
}

TEST_F(ConfigOnSimTest, BpsSetMovesModuleAndToolToTheNewRate) {
  StartSim(1, 19200);
  OpenInSettingMode(2);
  form_->Combo2->setCurrentIndex(4);  // 9600
  form_->Command3->click();
  EXPECT_TRUE(InReadingMode());
  EXPECT_EQ(LineRate(), 9600u);
  EXPECT_TRUE(PollingShowsTheModule()) << reports_;
  EXPECT_EQ(form_->Shape1->FillColor(), kRed);
  EXPECT_TRUE(reports_.empty()) << reports_;
}

class ScanOnSimTest : public ConfigOnSimTest, public ::testing::WithParamInterface<int> {};

TEST_P(ScanOnSimTest, FindsTheModuleAndTakesOverItsAddress) {
  const int position = GetParam();
  StartSim(17, kRates[static_cast<size_t>(position)]);
  OpenInSettingMode((position + 3) % 6);
  form_->Command5->click();
  EXPECT_EQ(form_->ADC[8]->text(), "17");
  EXPECT_EQ(form_->Combo2->currentIndex(), position);
  EXPECT_EQ(LineRate(), kRates[static_cast<size_t>(position)]);
  EXPECT_TRUE(InReadingMode());
  EXPECT_TRUE(PollingShowsTheModule()) << reports_;
  EXPECT_TRUE(reports_.empty()) << reports_;
}

INSTANTIATE_TEST_SUITE_P(Form1, ScanOnSimTest, ::testing::Range(0, 6), [](const auto& info) {
  return "At" + std::to_string(kRates[static_cast<size_t>(info.param)]);
});

TEST_F(ConfigOnSimTest, ScanWithoutAModuleEndsInSettingModeAt4800) {
  OpenInSettingMode(2);  // a line with nobody on it
  const auto start = steady_clock::now();
  form_->Command5->click();
  const std::chrono::duration<double> took = steady_clock::now() - start;
  std::cout << "RTU SCAN without a module took " << took.count() << " s\n";

  EXPECT_EQ(form_->ScanMode, 0);
  EXPECT_TRUE(form_->cont->isChecked());
  EXPECT_TRUE(form_->Command5->isEnabled());
  EXPECT_EQ(form_->Combo2->currentText(), "4800");
  EXPECT_EQ(LineRate(), 4800u);
  EXPECT_TRUE(form_->Link.RS232.PortOpen());
  EXPECT_EQ(form_->ADC[8]->text(), "1");
  // Factors 1+2+3+4+6+12 of at least 100 ms each; the upper bound only guards a hang.
  EXPECT_GE(took.count(), 2.8);
  EXPECT_LT(took.count(), 30.0);
  EXPECT_TRUE(reports_.empty()) << reports_;
}

}  // namespace
}  // namespace window_test
