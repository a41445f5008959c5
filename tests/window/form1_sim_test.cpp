// Form1 end to end: the real POSIX backend on a pseudo terminal whose other
// side is served by the simulated KELM module, COM1 mapped to its slave.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <chrono>

#include "sim/faults.h"
#include "tests/support/hang_guard.h"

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
  ASSERT_TRUE(form_->PortOpen()) << reports_;

  EXPECT_TRUE(TickUntil([&] { return ShowsTheModule(); }));
  EXPECT_EQ(form_->Shape1->FillColor(), kRed);

  form_->cont->click();
  form_->ADC[4]->setText("100");
  form_->ADC[5]->setText("2.5");
  form_->ADC[6]->setText("65535");
  form_->ADC[7]->setText("");
  form_->Command4->click();
  EXPECT_EQ(form_->Shape1->FillColor(), kRed);
  EXPECT_TRUE(reports_.empty()) << reports_;  // a failed write would have said so
  EXPECT_EQ(form_->ScanMode, -1);

  // The boxes keep the typed text until an AO poll brings the module's values.
  EXPECT_TRUE(TickUntil([&] { return BoxesShow(4, {"100", "2", "65535", "0"}); }));
  EXPECT_EQ(form_->Shape1->FillColor(), kRed);
  EXPECT_TRUE(reports_.empty()) << reports_;
}

// kelm-sim as an adapter that hands back what is sent: the lamp names the
// echo until local echo is set in Port options…, then the values come.
TEST_F(Form1OnSimTest, AnEchoingLineIsNamedUntilLocalEchoIsOn) {
  StartSim(1, 19200, true);
  form_->Command1->click();
  ASSERT_TRUE(form_->PortOpen()) << reports_;
  ASSERT_TRUE(TickUntil([&] {
    return form_->Shape1->toolTip().contains("echo of the request: the line repeats what is sent");
  })) << form_->Shape1->toolTip().toStdString();
  EXPECT_TRUE(BoxesShow(0, {"0", "0", "0", "0"}));
  form_->Command1->click();  // CLOSE COM: the options apply at the next OPEN COM
  serial::PortOptions echo;
  echo.echo = true;
  form_->SetLineOptions(echo);
  form_->Command1->click();
  ASSERT_TRUE(form_->PortOpen()) << reports_;
  EXPECT_TRUE(TickUntil([&] { return ShowsTheModule(); }));
  EXPECT_EQ(form_->Shape1->FillColor(), kRed);
  EXPECT_TRUE(reports_.empty()) << reports_;
}

// Texts the window refuses never reach the module.
TEST_F(Form1OnSimTest, RefusedTextsSendNothing) {
  StartSim();
  form_->Command1->click();
  ASSERT_TRUE(form_->PortOpen()) << reports_;
  form_->cont->click();
  const struct {
    size_t box;
    const char* text;
    QPushButton* button;
  } cases[] = {{4, "abc", form_->Command4}, {4, "12abc", form_->Command4},
               {8, "", form_->Command4},    {8, "0", form_->Command2},
               {8, "1.5", form_->Command2}, {8, "abc", form_->Command2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const QString kept = form_->ADC[c.box]->text();
    form_->ADC[c.box]->setText(c.text);
    c.button->click();
    form_->ADC[c.box]->setText(kept);
  }
  form_->Combo2->setEditText("115200");
  form_->Command3->click();
  EXPECT_EQ(std::count(reports_.begin(), reports_.end(), '\n'), 7) << reports_;
  EXPECT_FALSE(served_.WaitForExchanges(1, std::chrono::milliseconds(300)));
  EXPECT_TRUE(InSettingMode(*form_));
}

// A module that refuses the write: AO SET says so with the exception, and
// the window is back in reading mode.
TEST_F(Form1OnSimTest, AFailedAoSetSaysWhy) {
  sim::ModuleSetup setup;
  setup.faults = sim::FaultPlan(1, {}, {sim::Fault::Exception});
  served_.Start({setup, {}});
  form_->Command1->click();
  ASSERT_TRUE(form_->PortOpen()) << reports_;
  form_->cont->click();
  form_->Command4->click();
  EXPECT_NE(reports_.find("AO SET: AO SET failed: exception 04: server device failure"),
            std::string::npos)
      << reports_;
  EXPECT_TRUE(InReadingMode(*form_));
  EXPECT_EQ(form_->Shape1->FillColor(), kGrey);
}

// The simulator dies mid-poll and its link goes: said once without a box,
// the boxes keep their last values in grey. A new simulator on the same link
// is found by the retry of every second, and polling resumes by itself.
TEST_F(Form1OnSimTest, ALostSimulatorIsSaidOnceAndANewOneOnTheSameLinkIsPolled) {
  sim::ServeStart start;
  start.setup.tables.input = {258, 772, 1286, 1800};
  start.dieAfter = 3;  // the third request goes unanswered
  start.hangUpOnDeath = true;
  served_.Start(start);
  form_->Command1->click();
  ASSERT_TRUE(form_->PortOpen()) << reports_;
  ASSERT_TRUE(TickUntil([&] { return BoxesShow(0, {"258", "772", "1286", "1800"}); }));
  ASSERT_TRUE(TickUntil([&] { return form_->LinkState() == session::LinkState::Lost; }));
  unlink(link_.c_str());  // kelm-sim removes its link as it ends
  for (int i = 0; i < 10; ++i) form_->TimScan_Timer();
  EXPECT_TRUE(reports_.empty()) << reports_;
  EXPECT_TRUE(form_->windowTitle().contains("COM1 lost")) << form_->windowTitle().toStdString();
  for (size_t i = 0; i < 8; ++i) EXPECT_TRUE(ShowsStale(*form_, i)) << i;
  EXPECT_EQ(form_->Shape1->FillColor(), kGrey);
  EXPECT_TRUE(BoxesShow(0, {"258", "772", "1286", "1800"})) << "only values the module held";

  sim::ServedModule next;
  ASSERT_TRUE(next.Open().ok());
  sim::ServeStart again;
  again.setup.tables.input = {11, 22, 33, 44};
  next.Start(again);
  ASSERT_EQ(symlink(next.Path().c_str(), link_.c_str()), 0);
  const auto giveUp = std::chrono::steady_clock::now() + test_support::kHangGuard;
  while (!BoxesShow(0, {"11", "22", "33", "44"}) && std::chrono::steady_clock::now() < giveUp) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    form_->TimScan_Timer();
  }
  EXPECT_EQ(form_->LinkState(), session::LinkState::Open);
  EXPECT_TRUE(BoxesShow(0, {"11", "22", "33", "44"}));
  EXPECT_EQ(form_->windowTitle(), "Tolvane");
  EXPECT_TRUE(reports_.empty()) << reports_;
  form_.reset();  // releases the new line before it stops
  next.Stop();
}

}  // namespace
}  // namespace window_test
