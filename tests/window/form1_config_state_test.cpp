// What ADDR SET, BPS SET and RTU SCAN leave behind, after success and after
// each failure the window handles.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "form1_config_fixture.h"

namespace window_test {
namespace {

using F = window::Form1;

// --- after success ---

struct StateCase {
  const char* name;
  Prepare prepare;  // in setting mode at 19200, before the click
  Command command;
  const char* settings;  // the port's, afterwards
  int baudList;          // position shown afterwards
  const char* box;       // the address box afterwards
  bool reading;          // else still in setting mode
  bool lampRed;          // else the lamp keeps its colour
};

void PrintTo(const StateCase& c, std::ostream* os) {
  *os << c.name;
}

class ConfigStateTest : public Form1ConfigTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(ConfigStateTest, LeavesTheWindowInItsState) {
  const StateCase& c = GetParam();
  ServeModule(1, 19200);
  RunInSettingMode(c.prepare, c.command);

  EXPECT_TRUE(form->PortOpen());
  EXPECT_TRUE(line->open);
  EXPECT_EQ(LineSettings(), c.settings);
  EXPECT_EQ(form->Combo2->currentIndex(), c.baudList);
  EXPECT_EQ(Box(8), c.box);
  EXPECT_EQ(c.reading ? InReadingMode() : InSettingMode(), true);
  EXPECT_EQ(Lamp(), c.lampRed ? kRed : kMarker);
  EXPECT_EQ(form->Command1->text(), "CLOSE COM");
  EXPECT_FALSE(form->Combo1->isEnabled());
  EXPECT_TRUE(form->TimScan.isActive());
  EXPECT_FALSE(form->Busy());
  EXPECT_EQ(form->LinkSession().TimingFactor(), 1);
  EXPECT_TRUE(seen.polls.empty());  // a command is no poll
  if (c.reading) {
    EXPECT_TRUE(reports.empty()) << ReportsText();
  } else {  // the scan that found nothing says so, naming the port
    ASSERT_EQ(reports.size(), 1u) << ReportsText();
    EXPECT_EQ(reports[0].title, "RTU SCAN");
    EXPECT_TRUE(reports[0].text.contains("No module answered"));
    EXPECT_TRUE(reports[0].text.contains("COM1 (" + QString::fromStdString(FakeDevice(1)) + ")"))
        << reports[0].text.toStdString();
  }

  // Reading mode polls the module at the address in the box, at the port's rate.
  line->writes.clear();
  form->TimScan_Timer();
  if (c.reading) {
    ASSERT_EQ(line->writes.size(), 1u);
    EXPECT_EQ(QString::number(line->LastWrite()[0]), c.box);
    EXPECT_EQ(Lamp(), kRed);
    EXPECT_EQ(Box(4), "11");
  } else {
    EXPECT_TRUE(line->writes.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Form1, ConfigStateTest,
    ::testing::Values(StateCase{"AddrSet", [](auto& t) { t.SetBox(8, "9"); }, &F::Command2_Click,
                                "19200,N,8,2", 2, "9", true, true},
                      StateCase{"BpsSet", [](auto& t) { t.form->Combo2->setCurrentIndex(4); },
                                &F::Command3_Click, "9600,N,8,2", 4, "1", true, false},
                      StateCase{"ScanAnswerAt14400", [](auto& t) { t.ServeModule(23, 14400); },
                                &F::Command5_Click, "14400,N,8,2", 3, "23", true, false},
                      StateCase{"ScanNoAnswer", [](auto& t) { t.module.silent = true; },
                                &F::Command5_Click, "4800,N,8,2", 5, "1", false, false},
                      // A rate the port cannot run is left out; the scan goes on past it.
                      StateCase{"ScanPastARefusedRate",
                                [](auto& t) {
                                  t.line->refusedRates = {28800};
                                  t.ServeModule(23, 14400);
                                },
                                &F::Command5_Click, "14400,N,8,2", 3, "23", true, false},
                      StateCase{"ScanNoAnswerTheLastRateRefused",
                                [](auto& t) {
                                  t.line->refusedRates = {4800};
                                  t.module.silent = true;
                                },
                                &F::Command5_Click, "9600,N,8,2", 4, "1", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// What a scan says of the rates the port could not run.
TEST_F(Form1ConfigTest, AScanNamesTheRatesThePortCouldNotRun) {
  module.silent = true;
  RunInSettingMode([](auto& t) { t.line->refusedRates = {28800, 4800}; }, &F::Command5_Click);
  ASSERT_EQ(reports.size(), 1u) << ReportsText();
  EXPECT_EQ(reports[0].text.toStdString(),
            "No module answered on COM1 (" + FakeDevice(1) +
                ") at any of the rates tried (38400, 19200, 14400, 9600). The scan left out "
                "28800, 4800, which the port cannot run (port error: COM1 (" +
                FakeDevice(1) +
                "): settings refused: the adapter cannot run 28800 baud). The port stays at "
                "9600.");
  EXPECT_EQ(form->Combo2->currentText(), "9600");
}

// --- a reopen that fails: the window shows the port closed ---

serial::Error Unplugged() {
  serial::Error e;
  e.kind = serial::ErrorKind::NotFound;
  e.device = FakeDevice(1);
  e.port = 1;
  e.osMessage = "No such file or directory";
  return e;
}

struct CommandCase {
  const char* name;
  Command command;
  const char* title;
};

void PrintTo(const CommandCase& c, std::ostream* os) {
  *os << c.name;
}

serial::Error Taken() {
  serial::Error e;
  e.kind = serial::ErrorKind::Busy;
  e.device = FakeDevice(1);
  e.port = 1;
  e.osMessage = "Device or resource busy";
  e.holder = "minicom (pid 4242)";
  return e;
}

class ReopenFailsTest : public Form1ConfigTest,
                        public ::testing::WithParamInterface<CommandCase> {};

// Another program took the port between the close and the reopen: the
// window is closed, as after CLOSE COM.
TEST_P(ReopenFailsTest, ReportsItAndLooksLikeAfterCloseCom) {
  OpenInSettingMode();
  pause.during = [this] { line->openError = Taken(); };
  Run(GetParam().command);

  ASSERT_EQ(reports.size(), 1u) << ReportsText();
  EXPECT_EQ(reports[0].title, GetParam().title);
  EXPECT_EQ(reports[0].text.toStdString(),
            std::string(GetParam().title) + " failed: port error: " + Taken().Text());
  EXPECT_FALSE(form->PortOpen());
  EXPECT_FALSE(line->open);
  EXPECT_EQ(seen.closed, 1);
  EXPECT_EQ(form->Command1->text(), "OPEN COM");
  EXPECT_TRUE(form->Combo1->isEnabled());
  EXPECT_TRUE(form->Combo2->isEnabled());
  EXPECT_TRUE(SettingButtonsDisabled());
  EXPECT_TRUE(form->scan->isChecked());
  EXPECT_FALSE(form->TimScan.isActive());
  EXPECT_EQ(Lamp(), kGrey);

  // Once the port is free, OPEN COM works as from a closed port.
  line->openError = {};
  form->Command1->click();
  EXPECT_TRUE(form->PortOpen());
  EXPECT_TRUE(line->open);
  EXPECT_EQ(form->Command1->text(), "CLOSE COM");
}

// The adapter went away between the close and the reopen: it is lost, said
// in a box that does not wait, and opened again by itself once it is back.
TEST_P(ReopenFailsTest, AnAdapterGoneIsLostAndOpenedAgainWhenBack) {
  OpenInSettingMode();
  pause.during = [this] { line->openError = Unplugged(); };
  Run(GetParam().command);

  EXPECT_TRUE(reports.empty()) << ReportsText();
  ASSERT_EQ(notes.size(), 1u) << ReportsText();
  EXPECT_EQ(notes[0].title, GetParam().title);
  EXPECT_TRUE(notes[0].text.contains("port lost")) << notes[0].text.toStdString();
  EXPECT_EQ(form->LinkState(), session::LinkState::Lost);
  EXPECT_TRUE(form->PortOpen());
  EXPECT_EQ(form->Command1->text(), "CLOSE COM");
  EXPECT_TRUE(form->TimScan.isActive());

  line->openError = {};
  DeviceAdded();
  EXPECT_EQ(form->LinkState(), session::LinkState::Open);
  EXPECT_TRUE(line->open);
  EXPECT_EQ(form->windowTitle(), "Tolvane");
}

INSTANTIATE_TEST_SUITE_P(Form1, ReopenFailsTest,
                         ::testing::Values(CommandCase{"AddrSet", &F::Command2_Click, "ADDR SET"},
                                           CommandCase{"BpsSet", &F::Command3_Click, "BPS SET"}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the line lost during a command: the command stops, the port is opened again ---

struct LossCase {
  const char* name;
  Prepare prepare;
  Command command;
  const char* title;
  const char* settings;  // the port's, once back
  QColor lamp;
};

// The list shows the rate the port runs afterwards: the one from before.
constexpr int kBaudListBefore = 2;

void PrintTo(const LossCase& c, std::ostream* os) {
  *os << c.name;
}

class ConfigLossTest : public Form1ConfigTest, public ::testing::WithParamInterface<LossCase> {};

TEST_P(ConfigLossTest, SaysItWithoutABoxThatWaitsAndOpensThePortAgain) {
  const LossCase& c = GetParam();
  RunInSettingMode(c.prepare, c.command);

  EXPECT_TRUE(reports.empty()) << ReportsText();
  ASSERT_EQ(notes.size(), 1u) << ReportsText();
  EXPECT_EQ(notes[0].title, c.title);
  EXPECT_TRUE(notes[0].text.startsWith(QString(c.title) + " failed: port lost"))
      << notes[0].text.toStdString();
  EXPECT_EQ(form->LinkState(), session::LinkState::Lost);
  EXPECT_FALSE(line->open) << "the dead descriptor is closed";
  EXPECT_EQ(form->Combo2->currentIndex(), kBaudListBefore);
  EXPECT_TRUE(InSettingMode());
  EXPECT_EQ(Lamp(), c.lamp);

  line->lost = false;
  DeviceAdded();
  EXPECT_EQ(form->LinkState(), session::LinkState::Open);
  EXPECT_TRUE(line->open);
  EXPECT_EQ(LineSettings(), c.settings) << "as the port last ran";
  EXPECT_TRUE(InSettingMode());
}

INSTANTIATE_TEST_SUITE_P(
    Form1, ConfigLossTest,
    ::testing::Values(LossCase{"AddrSetLineLost",
                               [](auto& t) { t.pause.during = [&t] { t.line->lost = true; }; },
                               &F::Command2_Click, "ADDR SET", "19200,N,8,2", kGrey},
                      // The scan had moved the port to 38400: it is opened again at the rate
                      // from before, which the list shows.
                      LossCase{"ScanLineLost", [](auto& t) { t.line->lost = true; },
                               &F::Command5_Click, "RTU SCAN", "19200,N,8,2", kGrey}),
    [](const auto& info) { return std::string(info.param.name); });

// --- a raw TCP device server: its line rate cannot be changed from here ---

class FixedLineTest : public Form1ConfigTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(FixedLineTest, RefusesWithTheSessionsReasonAndSendsNothing) {
  line->lineFixed = true;
  OpenInSettingMode();
  form->Combo2->setCurrentIndex(4);
  Run(GetParam().command);
  EXPECT_TRUE(line->writes.empty());
  EXPECT_TRUE(pause.factors.empty());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].title, GetParam().title);
  EXPECT_TRUE(reports[0].text.contains("rfc2217://")) << reports[0].text.toStdString();
  EXPECT_TRUE(form->PortOpen());
  EXPECT_EQ(LineSettings(), "19200,N,8,2");
  // The list shows the rate the port runs, not the one the operator chose before.
  EXPECT_EQ(form->Combo2->currentText(),
            GetParam().command == &F::Command5_Click ? "19200" : "9600");
  EXPECT_TRUE(form->cont->isChecked());
  EXPECT_EQ(form->ScanMode, 0);

  // Polls and AO SET still work on such a line.
  form->Command4->click();
  EXPECT_EQ(line->writes.size(), 1u);
  EXPECT_EQ(Lamp(), kRed);
}

INSTANTIATE_TEST_SUITE_P(Form1, FixedLineTest,
                         ::testing::Values(CommandCase{"BpsSet", &F::Command3_Click, "BPS SET"},
                                           CommandCase{"Scan", &F::Command5_Click, "RTU SCAN"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace window_test
