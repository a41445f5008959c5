// ADDR SET, BPS SET and RTU SCAN through the window's buttons: the bytes on
// the line, the pause factor each command takes, the scan's answer rule, and
// the commands' guards.
#include <QComboBox>
#include <QLineEdit>

#include "form1_config_fixture.h"

namespace window_test {
namespace {

const Bytes kQuery = {0xFF, 0x22, 0xC0, 0x59, 0x00};

// --- the frames ---

struct FrameCase {
  const char* name;
  Prepare prepare;  // in setting mode, before the click
  Command command;
  Bytes frame;
  const char* settingsAfter;  // the port's settings once the command is over
};

void PrintTo(const FrameCase& c, std::ostream* os) {
  *os << c.name;
}

class ConfigFrameTest : public Form1ConfigTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(ConfigFrameTest, SendsTheFrameAndLeavesThePortAtItsRate) {
  const FrameCase& c = GetParam();
  RunInSettingMode(c.prepare, c.command);
  ASSERT_EQ(line->writes.size(), 1u) << ReportsText();
  EXPECT_EQ(line->LastWrite(), c.frame);
  EXPECT_EQ(LineSettings(), c.settingsAfter);
  EXPECT_TRUE(form->PortOpen());
  EXPECT_TRUE(line->open);
  // Closed and reopened: the last thing the line saw is a fresh open at the new settings.
  const std::vector<std::string> reopen = {"close", "open " + FakeDevice(1),
                                           std::string("configure ") + c.settingsAfter};
  ASSERT_GE(line->events.size(), reopen.size());
  EXPECT_TRUE(std::search(line->events.begin(), line->events.end(), reopen.begin(), reopen.end()) !=
              line->events.end());
  EXPECT_TRUE(reports.empty()) << ReportsText();
}

using F = window::Form1;
INSTANTIATE_TEST_SUITE_P(
    Form1, ConfigFrameTest,
    ::testing::Values(FrameCase{"AddrSet1",
                                [](auto& t) { t.SetBox(8, "1"); },
                                &F::Command2_Click,
                                {0xFF, 0x1F, 0x01, 0x88, 0x00},
                                "19200,N,8,2"},
                      FrameCase{"AddrSet255",
                                [](auto& t) { t.SetBox(8, "255"); },
                                &F::Command2_Click,
                                {0xFF, 0x1F, 0xFF, 0x09, 0x80},
                                "19200,N,8,2"},
                      FrameCase{"AddrSetHex",
                                [](auto& t) { t.SetBox(8, " &H0A "); },
                                &F::Command2_Click,
                                {0xFF, 0x1F, 0x0A, 0xC9, 0xC7},
                                "19200,N,8,2"},
                      FrameCase{"BpsSet9600",
                                [](auto& t) { t.form->Combo2->setCurrentIndex(4); },
                                &F::Command3_Click,
                                {0xFF, 0x21, 0x05, 0x99, 0xA3},
                                "9600,N,8,2"},
                      // Typed over 9600, a rate of the list counts as that
                      // entry, so that module and port move to the same rate.
                      FrameCase{"BpsSetTypedRateOfTheListSendsItsCode",
                                [](auto& t) {
                                  t.form->Combo2->setCurrentIndex(4);
                                  t.form->Combo2->setEditText("4800");
                                  ASSERT_EQ(t.form->Combo2->currentIndex(), 4);
                                },
                                &F::Command3_Click,
                                {0xFF, 0x21, 0x06, 0xD9, 0xA2},
                                "4800,N,8,2"},
                      // Blanks around it as in the number boxes.
                      FrameCase{"BpsSetTypedRateWithBlanks",
                                [](auto& t) { t.form->Combo2->setEditText(" 9600 "); },
                                &F::Command3_Click,
                                {0xFF, 0x21, 0x05, 0x99, 0xA3},
                                "9600,N,8,2"}),
    [](const auto& info) { return std::string(info.param.name); });

// The boxes take typing while a command runs: ADDR SET's message names the
// address its frame carried, not what the box holds by the time it ends.
TEST_F(Form1ConfigTest, AddrSetSaysTheAddressItSentWhateverWasTypedMeanwhile) {
  ASSERT_NO_FATAL_FAILURE(OpenInSettingMode());
  SetBox(8, "5");
  pause.during = [this] { SetBox(8, "9"); };
  form->Command2->click();
  ASSERT_EQ(line->writes.size(), 1u) << ReportsText();
  EXPECT_EQ(line->LastWrite()[2], 5);
  EXPECT_TRUE(LampText().contains("ADDR SET: address 5 sent")) << LampText().toStdString();
}

TEST_F(Form1ConfigTest, ScanSendsTheSameQueryAtEveryRate) {
  module.silent = true;  // nobody answers
  OpenInSettingMode();
  form->Command5_Click();
  EXPECT_EQ(line->writes, std::vector<Bytes>(6, kQuery));
}

// --- the pause factor ---

struct PauseCase {
  const char* name;
  int port;  // port list position
  int baud;  // baud list position at OPEN COM
  Command command;
  std::vector<int32_t> factors;
};

void PrintTo(const PauseCase& c, std::ostream* os) {
  *os << c.name;
}

class PauseFactorTest : public Form1ConfigTest, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(PauseFactorTest, TakesTheFactorOfThePortOrOfTheTriedRate) {
  const PauseCase& c = GetParam();
  module.silent = true;
  OpenInSettingMode(c.port, c.baud);
  Run(c.command);
  EXPECT_EQ(pause.factors, c.factors);
}

INSTANTIATE_TEST_SUITE_P(
    Form1, PauseFactorTest,
    ::testing::Values(
        PauseCase{"AddrSetOnCom3At4800", 2, 5, &F::Command2_Click, {3}},
        PauseCase{"AddrSetOnCom3At38400", 2, 0, &F::Command2_Click, {3}},
        PauseCase{"AddrSetOnCom6", 5, 2, &F::Command2_Click, {12}},
        PauseCase{"BpsSetOnCom3At4800", 2, 5, &F::Command3_Click, {3}},
        PauseCase{"BpsSetOnCom1At38400", 0, 0, &F::Command3_Click, {1}},
        PauseCase{"ScanOnCom6TakesTheRatesFactors", 5, 2, &F::Command5_Click, {1, 2, 3, 4, 6, 12}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the scan's answer ---

TEST_F(Form1ConfigTest, ScanAnswerAt19200TakesItsAddressAndStopsThere) {
  ServeModule(7, 19200);
  OpenInSettingMode(0, 5);
  form->Command5_Click();
  EXPECT_EQ(Box(8), "7");
  EXPECT_EQ(form->Combo2->currentIndex(), 2);
  EXPECT_EQ(form->Combo2->currentText(), "19200");
  EXPECT_EQ(LineSettings(), "19200,N,8,2");
  EXPECT_EQ(line->writes.size(), 3u);  // 14400, 9600 and 4800 are not tried
  EXPECT_TRUE(InReadingMode());
  EXPECT_EQ(Lamp(), kMarker);
  EXPECT_TRUE(reports.empty()) << ReportsText();
}

// The module at 19200 answers with these bytes in place of its answer
// (FF 22 07 18 92); only a right answer, stray bytes after it or not, fills
// in the address.
struct AnswerCase {
  const char* name;
  std::function<void(Bytes&)> alter;
  bool taken;
  const char* said;  // in the scan's message when not taken
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
  *os << c.name;
}

class ScanAnswerTest : public Form1ConfigTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(ScanAnswerTest, OnlyARightAnswerFillsInTheAddress) {
  const AnswerCase& c = GetParam();
  ServeModule(7, 19200);
  alterAnswer = c.alter;
  OpenInSettingMode();
  form->Command5_Click();
  if (c.taken) {
    EXPECT_EQ(Box(8), "7");
    EXPECT_TRUE(InReadingMode());
    EXPECT_TRUE(reports.empty()) << ReportsText();
    return;
  }
  EXPECT_EQ(Box(8), "1");
  EXPECT_EQ(line->writes.size(), 6u);
  EXPECT_EQ(form->Combo2->currentText(), "4800");
  EXPECT_TRUE(InSettingMode());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(
      reports[0].text.contains(QString("At 19200 bytes came that are no answer: ") + c.said))
      << reports[0].text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Form1, ScanAnswerTest,
    ::testing::Values(AnswerCase{"Whole", nullptr, true, ""},
                      AnswerCase{"WithStrayBytes",
                                 [](Bytes& a) {
                                   a.insert(a.end(), {0x00, 0x5A});
                                 },
                                 true, ""},
                      AnswerCase{"FourBytes", [](Bytes& a) { a.resize(4); }, false, "short reply"},
                      AnswerCase{"WrongChecksum", [](Bytes& a) { a[4] ^= 0x01; }, false,
                                 "checksum wrong"},
                      AnswerCase{"FromAddressZero",
                                 [](Bytes& a) {
                                   a[0] = 0x00;
                                   a = modbus::ClosedFrame({a[0], a[1], a[2]});
                                 },
                                 false, "not an address answer"},
                      AnswerCase{"ZeroLed",
                                 [](Bytes& a) {
                                   a = {0x00, 0x00, 0xDE, 0xAD, 0x00};
                                 },
                                 false, "not an address answer"}),
    [](const auto& info) { return std::string(info.param.name); });

// Stray bytes at one rate are taken off the line there; they must not join
// the answer at the next rate.
TEST_F(Form1ConfigTest, ScanDropsStrayBytesBeforeTheNextRate) {
  ServeModule(7, 19200);
  pause.during = [this] {
    if (LineRate() == 28800) line->Inject({0x00, 0xFE});
  };
  OpenInSettingMode();
  form->Command5_Click();
  EXPECT_EQ(Box(8), "7");
  EXPECT_EQ(form->Combo2->currentText(), "19200");
  EXPECT_TRUE(InReadingMode());
}

// --- guards ---

struct GuardCase {
  const char* name;
  bool open;
  bool settingMode;
  Command command;
};

void PrintTo(const GuardCase& c, std::ostream* os) {
  *os << c.name;
}

class ConfigGuardTest : public Form1ConfigTest, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(ConfigGuardTest, DoesNothing) {
  const GuardCase& c = GetParam();
  if (c.open) Open();
  if (c.settingMode) form->cont->click();
  if (c.open && c.settingMode)
    form->Command1->click();  // CLOSE COM in setting mode: ScanMode stays 0
  form->Combo2->setCurrentIndex(4);
  MarkLamp();
  line->writes.clear();
  line->events.clear();
  Run(c.command);
  EXPECT_TRUE(line->writes.empty());
  EXPECT_TRUE(line->events.empty());
  EXPECT_TRUE(pause.factors.empty());
  EXPECT_EQ(Lamp(), kMarker);
  EXPECT_EQ(form->Combo2->currentIndex(), 4);
  EXPECT_EQ(Box(8), "1");
  EXPECT_TRUE(reports.empty()) << ReportsText();
}

INSTANTIATE_TEST_SUITE_P(
    Form1, ConfigGuardTest,
    ::testing::Values(GuardCase{"AddrSetPortNeverOpened", false, false, &F::Command2_Click},
                      GuardCase{"AddrSetPortClosedInSettingMode", true, true, &F::Command2_Click},
                      GuardCase{"AddrSetReadingMode", true, false, &F::Command2_Click},
                      GuardCase{"BpsSetPortNeverOpened", false, false, &F::Command3_Click},
                      GuardCase{"BpsSetPortClosedInSettingMode", true, true, &F::Command3_Click},
                      GuardCase{"BpsSetReadingMode", true, false, &F::Command3_Click},
                      GuardCase{"ScanPortNeverOpened", false, false, &F::Command5_Click},
                      GuardCase{"ScanPortClosedInSettingMode", true, true, &F::Command5_Click}),
    [](const auto& info) { return std::string(info.param.name); });

// --- an address box that is no byte ---

class AddressBoxTest : public Form1ConfigTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(AddressBoxTest, SendsNothingAndSaysWhy) {
  OpenInSettingMode();
  SetBox(8, GetParam());
  form->Command2->click();
  EXPECT_TRUE(line->writes.empty());
  EXPECT_TRUE(line->events.empty());
  EXPECT_TRUE(pause.factors.empty());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].window, form.get());
  EXPECT_EQ(reports[0].title, "ADDR SET");
  EXPECT_TRUE(reports[0].text.contains("RTU ADDR")) << reports[0].text.toStdString();
  if (*GetParam() != '\0') {
    EXPECT_TRUE(reports[0].text.contains(QString("\"%1\"").arg(GetParam())));
  }
  EXPECT_TRUE(reports[0].text.contains("1..255"));
  EXPECT_TRUE(reports[0].text.contains("nothing was sent"));
  EXPECT_TRUE(InSettingMode());
  EXPECT_EQ(Lamp(), kMarker);
  EXPECT_EQ(Box(8), GetParam());
}

// 0 is refused too: the module would take the broadcast address, and the
// polls after it would go to every module on the line.
INSTANTIATE_TEST_SUITE_P(Form1, AddressBoxTest,
                         ::testing::Values("256", "-1", "1e9", "255.5", "0", "", "abc", "12abc",
                                           "1 7", "2.5"));

// --- a rate that is not one of the module's six ---

class BaudListTest : public Form1ConfigTest, public ::testing::WithParamInterface<const char*> {};

// The code for "no rate" would leave the module where it is while the port
// moves: module and tool would no longer hear each other.
TEST_P(BaudListTest, BpsSetRefusesItAndSendsNothing) {
  OpenInSettingMode();
  form->Combo2->setEditText(GetParam());
  form->Command3->click();
  EXPECT_TRUE(line->writes.empty());
  EXPECT_TRUE(line->events.empty());
  EXPECT_TRUE(pause.factors.empty());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].title, "BPS SET");
  EXPECT_TRUE(reports[0].text.contains(QString("\"%1\"").arg(GetParam())))
      << reports[0].text.toStdString();
  EXPECT_TRUE(reports[0].text.contains("38400, 28800, 19200, 14400, 9600, 4800"));
  EXPECT_TRUE(InSettingMode());
  EXPECT_EQ(Lamp(), kMarker);
}

INSTANTIATE_TEST_SUITE_P(Form1, BaudListTest,
                         ::testing::Values("115200", "57600", "fast", "", "9600.5"));

}  // namespace
}  // namespace window_test
