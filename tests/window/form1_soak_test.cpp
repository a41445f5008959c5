// A shorter fault soak through the window: Form1's polling tick against
// kelm-sim's module with faults in its replies, on a pseudo terminal. The
// boxes may show only what the module holds (or their start-up "0"), a tick
// that fails leaves them as they were and turns the lamp grey, and every
// spoilt reply is such a tick.
#include <gtest/gtest.h>

#include <QColor>
#include <QLineEdit>
#include <QPushButton>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fault_judge.h"
#include "form1_checks.h"
#include "recording_backend.h"
#include "serial/posix_backend.h"
#include "session/executor.h"
#include "sim/faults.h"
#include "sim/served_module.h"
#include "soak_setup.h"
#include "window/form1.h"
#include "window/lamp.h"

namespace window_test {
namespace {

using std::chrono::milliseconds;

constexpr int kTicks = 300;
constexpr milliseconds kLateBy{300};

const soak::ModuleValues kValues{{812, 1633, 2047, 3998}, {1200, 2500, 1, 4095, 77}};

sim::ServeStart FaultySim() {
  sim::ServeStart s;
  s.setup = soak::ModuleHolding(kValues, sim::FaultPlan(7, soak::MixedFaults(), {}));
  s.serve = soak::Unpaced(kLateBy);
  return s;
}

class Form1SoakTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim_.Open().ok());
    sim_.Start(FaultySim());
    window::Form1Parts parts;
    parts.backend =
        std::make_unique<soak::RecordingBackend>(std::make_unique<serial::PosixBackend>(), read_);
    parts.resolve = [path = sim_.Path()](int) { return path; };
    parts.report = [this](QWidget*, const QString& title, const QString& text) {
      reports_ += (title + ": " + text + "\n").toStdString();
    };
    parts.executor = std::make_unique<session::InlineExecutor>();
    form_ = std::make_unique<window::Form1>(std::move(parts));
    form_->AddObserver(&seen_);
  }

  void TearDown() override {
    form_.reset();  // releases the line before the simulator stops
    sim_.Stop();
  }

  std::array<QString, 8> Boxes() const {
    std::array<QString, 8> b;
    for (size_t i = 0; i < b.size(); ++i) b[i] = form_->ADC[i]->text();
    return b;
  }

  // Each box shows its start-up "0" or the module's value.
  static bool Plausible(const std::array<QString, 8>& boxes) {
    for (size_t i = 0; i < 8; ++i) {
      const uint16_t held = i < 4 ? kValues.inputs[i] : kValues.holding[i - 4];
      if (boxes[i] != "0" && boxes[i] != QString::number(held)) return false;
    }
    return true;
  }

  sim::ServedModule sim_;
  std::shared_ptr<std::vector<uint8_t>> read_ = std::make_shared<std::vector<uint8_t>>();
  SeenOnTheLine seen_;
  std::unique_ptr<window::Form1> form_;
  std::string reports_;
};

TEST_F(Form1SoakTest, BoxesShowOnlyHeldValuesAndTheLampGreysOnEveryFailure) {
  form_->Command1->click();
  ASSERT_TRUE(form_->PortOpen()) << reports_;

  std::vector<soak::Outcome> ticks;
  int implausible = 0, changedOnFailure = 0, wrongLamp = 0;
  for (int i = 0; i < kTicks; ++i) {
    const auto before = Boxes();
    const bool input = form_->ReadAiNext == -1;
    read_->clear();
    const size_t polls = seen_.polls.size();
    form_->TimScan_Timer();
    ASSERT_EQ(seen_.polls.size(), polls + 1);
    const bool ok = seen_.LastPollOk();
    ticks.push_back(
        {input ? soak::Op::ReadInput : soak::Op::ReadHolding, ok, ok ? "" : "failed", *read_});
    const auto after = Boxes();
    if (!Plausible(after)) ++implausible;
    if (!ok && after != before) ++changedOnFailure;
    if (form_->Shape1->FillColor() != (ok ? kRed : kGrey)) ++wrongLamp;
  }
  sim_.WaitForExchanges(ticks.size(), milliseconds{2000});
  const soak::Verdict v = soak::Judge(ticks, sim_.Exchanges());

  int good = 0;
  for (const soak::Outcome& t : ticks) good += t.ok ? 1 : 0;
  std::printf("Form1: %d ticks, %d good, %d hit by a late reply, %d implausible boxes\n", kTicks,
              good, v.hitByLate, implausible);
  EXPECT_EQ(v.lineUp, "");
  EXPECT_EQ(v.unreported, 0) << v.problems;
  EXPECT_EQ(v.refused, 0) << v.problems;
  EXPECT_EQ(implausible, 0);
  EXPECT_EQ(changedOnFailure, 0);
  EXPECT_EQ(wrongLamp, 0);
  // Every box has shown the module's value by now.
  for (size_t i = 0; i < 8; ++i) EXPECT_NE(Boxes()[i], "0") << "box " << i;
  EXPECT_TRUE(reports_.empty()) << reports_;
}

}  // namespace
}  // namespace window_test
