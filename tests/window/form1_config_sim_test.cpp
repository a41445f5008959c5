// ADDR SET, BPS SET and RTU SCAN end to end: the real POSIX backend on a
// pseudo terminal served by the simulated KELM module, with the window's own
// paced pause, so that the module's answer has to arrive in real time.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <string>
#include <vector>

#include "form1_checks.h"
#include "form1_sim_fixture.h"
#include "serial/backend.h"
#include "sim/baud_codes.h"
#include "window/form1.h"
#include "window/lamp.h"

namespace window_test {
namespace {

using sim::kModuleRates;

class ConfigOnSimTest : public Form1SimFixture {
 protected:
  // OPEN COM on COM1 at baud list position `baud`, then RTU SET.
  void OpenInSettingMode(int baud) {
    form_->Combo2->setCurrentIndex(baud);
    form_->Command1->click();
    ASSERT_TRUE(form_->PortOpen()) << reports_;
    form_->cont->click();
    ASSERT_EQ(form_->ScanMode, 0);
  }

  // Blanks the value boxes, then ticks until both sides show the module's values.
  bool PollingShowsTheModule() {
    for (size_t i = 0; i < 8; ++i) form_->ADC[i]->setText("-");
    return TickUntil([&] { return ShowsTheModule(); });
  }

  uint32_t LineRate() const {
    serial::LineSettings s;
    return served_.ReadSettings(s) ? 0 : s.baud;
  }
};

TEST_F(ConfigOnSimTest, AddrSetMovesTheModuleAndPollingFollows) {
  StartSim(1, 19200);
  OpenInSettingMode(2);
  form_->ADC[8]->setText("17");
  form_->Command2->click();
  EXPECT_TRUE(InReadingMode(*form_));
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
  EXPECT_TRUE(InReadingMode(*form_));
  EXPECT_EQ(LineRate(), 9600u);
  EXPECT_TRUE(PollingShowsTheModule()) << reports_;
  EXPECT_EQ(form_->Shape1->FillColor(), kRed);
  EXPECT_TRUE(reports_.empty()) << reports_;
}

// The module at the second rate: the scan passes over the silent first one
// on the real line and takes the answer at the second. Going through all six
// is the scan without a module (Form1/LongWaitTest.TheEventLoopKeepsTurning/
// RtuScan, on the same kind of line); stopping at the first answer is also
// shown on the in-memory line (Form1ConfigTest.ScanAnswerAt19200TakesItsAddressAndStopsThere).
TEST_F(ConfigOnSimTest, ScanPassesOverASilentRateAndTakesOverTheModulesAddress) {
  const size_t second = 1;  // 28800
  StartSim(17, kModuleRates[second]);
  OpenInSettingMode(2);
  std::vector<int> ratesShown;
  QObject::connect(form_->Combo2, &QComboBox::currentIndexChanged,
                   [&](int index) { ratesShown.push_back(index); });
  form_->Command5->click();
  EXPECT_EQ(ratesShown, (std::vector<int>{0, 1}));
  EXPECT_EQ(form_->ADC[8]->text(), "17");
  EXPECT_EQ(form_->Combo2->currentIndex(), static_cast<int>(second));
  EXPECT_EQ(LineRate(), kModuleRates[second]);
  EXPECT_TRUE(InReadingMode(*form_));
  EXPECT_TRUE(PollingShowsTheModule()) << reports_;
  EXPECT_TRUE(reports_.empty()) << reports_;
}

}  // namespace
}  // namespace window_test
