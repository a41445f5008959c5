// The polling tick and AO SET against the fake module.
#include "form1_fixture.h"

namespace window_test {
namespace {

using modbus::ClosedFrame;

class PollTest : public Form1Test {
 protected:
  PollTest() {
    module.holding = {100, 1000, 10000, 65535, 9, 0, 0, 0};
    module.input = {258, 772, 1286, 1800, 0, 0, 0, 0};
  }
  std::vector<QString> Boxes(size_t first) const {
    return {Box(first), Box(first + 1), Box(first + 2), Box(first + 3)};
  }
  void EnterSettingMode() { form->cont->click(); }
};

using Texts = std::vector<QString>;

TEST_F(PollTest, TicksAlternateHoldingAndInputFromStartUp) {
  Open();
  Tick();
  Tick();
  Tick();
  EXPECT_EQ(line->writes,
            (std::vector<std::vector<uint8_t>>{kReadHolding, kReadInput, kReadHolding}));
}

TEST_F(PollTest, GoodPollsFillTheirSideAndLightTheLampRed) {
  Open();
  Tick();
  EXPECT_EQ(Boxes(4), (Texts{"100", "1000", "10000", "65535"}));
  EXPECT_EQ(Boxes(0), (Texts{"0", "0", "0", "0"}));
  EXPECT_EQ(form->Module1.HoldingRegs[4], 9);  // read, shown nowhere
  EXPECT_EQ(Lamp(), kRed);
  EXPECT_EQ(form->CommOk(), true);
  Tick();
  EXPECT_EQ(Boxes(0), (Texts{"258", "772", "1286", "1800"}));
  EXPECT_EQ(Lamp(), kRed);
}

TEST_F(PollTest, FailedPollsKeepTheBoxesTurnGreyAndStillFlipTheSide) {
  for (FakeModule::Mode failure : {FakeModule::Mode::Silent, FakeModule::Mode::BadChecksum}) {
    SCOPED_TRACE(static_cast<int>(failure));
    module.mode = FakeModule::Mode::Answer;
    if (!form->Link.RS232.PortOpen()) Open();
    Tick();
    Tick();  // both sides shown, lamp red
    const Texts ai = Boxes(0), ao = Boxes(4);
    module.holding[0] = 4321;
    module.input[0] = 1234;
    module.mode = failure;
    const size_t before = line->writes.size();
    Tick();
    EXPECT_EQ(Boxes(4), ao);
    EXPECT_EQ(Lamp(), kGrey);
    EXPECT_EQ(form->CommOk(), false);
    Tick();
    EXPECT_EQ(Boxes(0), ai);
    ASSERT_EQ(line->writes.size(), before + 2);
    EXPECT_EQ(line->writes[before], kReadHolding);
    EXPECT_EQ(line->writes[before + 1], kReadInput);  // no retry of the failed side
  }
}

TEST_F(PollTest, TicksInSettingModeChangeNothing) {
  Open();
  Tick();
  EnterSettingMode();
  SetBox(4, "123");
  const size_t writes = line->writes.size();
  const int16_t side = form->ReadAiNext;
  module.mode = FakeModule::Mode::Silent;  // a poll now would turn the lamp grey
  Tick();
  Tick();
  EXPECT_EQ(line->writes.size(), writes);
  EXPECT_EQ(form->ReadAiNext, side);
  EXPECT_EQ(Box(4), "123");
  EXPECT_EQ(Lamp(), kRed);
}

TEST_F(PollTest, TicksBeforeOpenComChangeNothing) {
  Tick();
  Tick();
  EXPECT_TRUE(line->events.empty());
  EXPECT_TRUE(line->writes.empty());
  EXPECT_EQ(form->ReadAiNext, 0);
  EXPECT_FALSE(form->CommOk().has_value());
  EXPECT_EQ(Lamp(), kBlack);
  EXPECT_EQ(Boxes(4), (Texts{"0", "0", "0", "0"}));
}

TEST_F(PollTest, TheSideCarriesOverAChangeOfMode) {
  Open();
  Tick();
  Tick();
  EnterSettingMode();
  form->scan->click();
  Tick();
  EXPECT_EQ(line->LastWrite(), kReadHolding);
}

// The address box is read afresh on every tick, halves to the even neighbour.
TEST_F(PollTest, TheAddressComesFromTheBoxAtEachTick) {
  const struct {
    const char* text;
    uint8_t address;
  } cases[] = {{"2.5", 2}, {"3.5", 4}, {"abc", 0}, {" 1 7", 17}, {"&HFF", 255}};
  Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    SetBox(8, c.text);
    form->ReadAiNext = 0;
    Tick();
    EXPECT_EQ(line->LastWrite(), ClosedFrame({c.address, 0x03, 0x00, 0x00, 0x00, 0x05}));
  }
}

TEST_F(PollTest, AnAddressOutOfRangeSendsNothingAndGreysTheLamp) {
  Open();
  Tick();  // lamp red
  for (const char* text : {"256", "-1", "1e999"}) {
    SCOPED_TRACE(text);
    SetBox(8, text);
    const size_t writes = line->writes.size();
    Tick();
    EXPECT_EQ(line->writes.size(), writes);
    EXPECT_EQ(Lamp(), kGrey);
  }
  EXPECT_TRUE(reports.empty());  // a dialog every 250 ms would lock the operator out
}

class AoSetTest : public PollTest {
 protected:
  void SetAo(const char* a, const char* b, const char* c, const char* d) {
    SetBox(4, a);
    SetBox(5, b);
    SetBox(6, c);
    SetBox(7, d);
  }
  void OpenInSettingMode() {
    Open();
    EnterSettingMode();
  }
};

TEST_F(AoSetTest, WritesTheRoundedValuesAndTheNextPollReadsThemBack) {
  OpenInSettingMode();
  SetAo("1.5", "2.5", "", "7");
  form->Command4->click();
  EXPECT_EQ(line->LastWrite(), ClosedFrame({0x01, 0x10, 0x00, 0x00, 0x00, 0x04, 0x08, 0x00, 0x02,
                                            0x00, 0x02, 0x00, 0x00, 0x00, 0x07}));
  EXPECT_EQ(Lamp(), kRed);
  EXPECT_EQ(form->ScanMode, -1);
  EXPECT_TRUE(form->scan->isChecked());
  EXPECT_TRUE(SettingButtonsDisabled());
  EXPECT_FALSE(form->Combo2->isEnabled());
  EXPECT_EQ(Box(4), "1.5");  // the typed text stays until the next AO poll
  Tick();
  EXPECT_EQ(line->LastWrite(), kReadHolding);
  EXPECT_EQ(Boxes(4), (Texts{"2", "2", "0", "7"}));
}

TEST_F(AoSetTest, GoesToTheAddressInTheBox) {
  module.address = 9;
  OpenInSettingMode();
  SetBox(8, "9");
  form->Command4->click();
  ASSERT_FALSE(line->writes.empty());
  EXPECT_EQ(line->LastWrite()[0], 9);
  EXPECT_EQ(Lamp(), kRed);
}

TEST_F(AoSetTest, TakesTheEndsOfTheRegisterRange) {
  OpenInSettingMode();
  SetAo("-32768", "65535", "0", "-0.5");
  form->Command4->click();
  EXPECT_EQ(line->writes.size(), 1u);
  EXPECT_TRUE(reports.empty()) << ReportsText();
  EXPECT_EQ(form->Module1.HoldingRegs[0], -32768);
  EXPECT_EQ(form->Module1.HoldingRegs[1], 65535);
  EXPECT_EQ(form->Module1.HoldingRegs[3], 0);
}

TEST_F(AoSetTest, AModuleThatDoesNotAnswerGreysTheLampAndStillReturnsToReading) {
  OpenInSettingMode();
  module.mode = FakeModule::Mode::Silent;
  form->Command4->click();
  EXPECT_EQ(line->writes.size(), 1u);
  EXPECT_EQ(Lamp(), kGrey);
  EXPECT_EQ(form->ScanMode, -1);
  EXPECT_TRUE(SettingButtonsDisabled());
  EXPECT_TRUE(reports.empty());
}

struct BadBox {
  const char* name;
  size_t box;
  const char* text;
  const char* boxName;
};

void PrintTo(const BadBox& c, std::ostream* os) {
  *os << c.name;
}

class AoSetRefusesTest : public AoSetTest, public ::testing::WithParamInterface<BadBox> {};

// Nothing is sent, nothing changes, the operator is told which box and why,
// and the window stays in setting mode to correct it.
TEST_P(AoSetRefusesTest, SendsNothingAndStaysInSettingMode) {
  const BadBox& c = GetParam();
  OpenInSettingMode();
  form->Module1.HoldingRegs[0] = 77;
  SetAo("1", "2", "3", "4");
  SetBox(c.box, c.text);
  form->Command4->click();

  EXPECT_TRUE(line->writes.empty());
  EXPECT_EQ(form->Module1.HoldingRegs[0], 77);
  EXPECT_FALSE(form->CommOk().has_value());
  EXPECT_EQ(Lamp(), kGrey);  // as OPEN COM left it
  EXPECT_EQ(form->ScanMode, 0);
  EXPECT_TRUE(form->cont->isChecked());
  EXPECT_TRUE(SettingButtonsEnabled());
  EXPECT_TRUE(form->Combo2->isEnabled());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].title, "AO SET");
  EXPECT_TRUE(reports[0].text.contains(c.boxName)) << reports[0].text.toStdString();
  EXPECT_TRUE(reports[0].text.contains(c.text)) << reports[0].text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Form1, AoSetRefusesTest,
                         ::testing::Values(BadBox{"AboveUnsigned16", 4, "65536", "AO-1"},
                                           BadBox{"BelowSigned16", 5, "-32769", "AO-2"},
                                           BadBox{"Overflow", 7, "1e999", "AO-4"},
                                           BadBox{"HexTooLarge", 6, "&H7FFFFFFF", "AO-3"},
                                           BadBox{"AddressTooLarge", 8, "256", "RTU ADDR"},
                                           BadBox{"AddressRoundsBelowZero", 8, "-0.6", "RTU ADDR"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace window_test
