// Form1 end to end: the real POSIX backend on a pseudo terminal whose other
// side is served by the simulated KELM module, COM1 mapped to its slave.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "form1_checks.h"
#include "form1_sim_fixture.h"
#include "window/form1.h"
#include "window/lamp.h"

namespace window_test {
namespace {

using Form1OnSimTest = Form1SimFixture;

TEST_F(Form1OnSimTest, OpenComShowsTheModulesValuesAndAoSetIsReadBack) {
  StartSim();
  form_->Command1->click();
  ASSERT_TRUE(form_->Link.RS232.PortOpen()) << reports_;

  EXPECT_TRUE(TickUntil([&] { return ShowsTheModule(); }));
  EXPECT_EQ(form_->Shape1->FillColor(), kRed);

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
  EXPECT_EQ(form_->Shape1->FillColor(), kRed);
  EXPECT_TRUE(reports_.empty()) << reports_;
}

}  // namespace
}  // namespace window_test
