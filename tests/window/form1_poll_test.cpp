// The polling tick and AO SET against kelm-sim's module on the in-memory line.
#include "form1_fixture.h"
#include "modbus/function_codes.h"
#include "text/number.h"
#include "text/quote.h"

namespace window_test {
namespace {

using modbus::ClosedFrame;

class PollTest : public Form1Test {
 protected:
  PollTest() { module.Serve(ModuleAt(1, {100, 1000, 10000, 65535, 9}, {258, 772, 1286, 1800})); }
  std::vector<QString> Boxes(size_t first) const {
    return {Box(first), Box(first + 1), Box(first + 2), Box(first + 3)};
  }
  bool SideStale(size_t first) const {
    for (size_t i = first; i < first + 4; ++i)
      if (!ShowsStale(*form, i)) return false;
    return true;
  }
  bool SideFresh(size_t first) const {
    for (size_t i = first; i < first + 4; ++i)
      if (ShowsStale(*form, i)) return false;
    return true;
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
  EXPECT_EQ(form->LinkSession().Images().HoldingRegs[4], 9);  // read, shown nowhere
  EXPECT_EQ(Lamp(), kRed);
  EXPECT_TRUE(seen.LastPollOk());
  Tick();
  EXPECT_EQ(Boxes(0), (Texts{"258", "772", "1286", "1800"}));
  EXPECT_EQ(Lamp(), kRed);
  ASSERT_EQ(seen.polls.size(), 2u);
  EXPECT_EQ(seen.polls[1].side, session::Side::Input);
  EXPECT_EQ(seen.frames.size(), 4u);  // two requests, two replies
}

// Each failure the module can give: the boxes keep their text and show it is
// stale, the lamp turns grey, and the side still flips.
struct Failure {
  const char* name;
  std::function<void(test_support::FakeLineModule&)> spoil;
  session::OutcomeKind kind;
  const char* lampSays;  // in the lamp's tooltip
};

void PrintTo(const Failure& c, std::ostream* os) {
  *os << c.name;
}

// The reply with a new body: the same address and function, a fresh checksum.
void Rebuild(std::vector<uint8_t>& reply, std::vector<uint8_t> body) {
  reply = ClosedFrame(std::move(body));
}

const Failure kFailures[] = {
    {"Silent", [](auto& m) { m.silent = true; }, session::OutcomeKind::NoReply,
     "no reply within 200 ms (COM1)"},
    {"BadChecksum", [](auto& m) { m.alter = [](auto& r) { r.back() ^= 0xFF; }; },
     session::OutcomeKind::BadChecksum, "checksum wrong"},
    {"OtherAddress",
     [](auto& m) {
       m.alter = [](auto& r) {
         r[0] = 5;
         Rebuild(r, {r.begin(), r.end() - 2});
       };
     },
     session::OutcomeKind::OtherAddress, "reply from address 5"},
    {"Exception",
     [](auto& m) {
       m.alter = [](auto& r) { Rebuild(r, {r[0], uint8_t(r[1] | modbus::kExceptionBit), 2}); };
     },
     session::OutcomeKind::Exception, "exception 02: illegal data address"},
};

class FailedPollTest : public PollTest, public ::testing::WithParamInterface<Failure> {};

TEST_P(FailedPollTest, KeepsTheBoxesStaleTurnsGreyAndStillFlipsTheSide) {
  const Failure& c = GetParam();
  Open();
  Tick();
  Tick();  // both sides shown, lamp red
  const Texts ai = Boxes(0), ao = Boxes(4);
  EXPECT_TRUE(SideFresh(0) && SideFresh(4));
  module.Tables().holding[0] = 4321;
  module.Tables().input[0] = 1234;
  c.spoil(module);
  const size_t before = line->writes.size();
  Tick();
  EXPECT_EQ(Boxes(4), ao);
  EXPECT_TRUE(SideStale(4));
  EXPECT_TRUE(SideFresh(0));
  EXPECT_EQ(Lamp(), kGrey);
  ASSERT_FALSE(seen.polls.empty());
  EXPECT_EQ(seen.polls.back().outcome.kind, c.kind);
  EXPECT_TRUE(LampText().contains(c.lampSays)) << LampText().toStdString();
  EXPECT_TRUE(LampText().contains("2 good and 1 failed polls since OPEN COM"))
      << LampText().toStdString();
  EXPECT_EQ(form->Shape1->accessibleDescription(), LampText());
  Tick();
  EXPECT_EQ(Boxes(0), ai);
  ASSERT_EQ(line->writes.size(), before + 2);
  EXPECT_EQ(line->writes[before], kReadHolding);
  EXPECT_EQ(line->writes[before + 1], kReadInput);  // no retry of the failed side
  EXPECT_TRUE(reports.empty()) << ReportsText();    // a poll shows no message

  // The next good reply of a side brings its values back to normal text.
  module.silent = false;
  module.alter = nullptr;
  Tick();
  EXPECT_EQ(Boxes(4)[0], "4321");
  EXPECT_TRUE(SideFresh(4));
  EXPECT_TRUE(SideStale(0));
  EXPECT_TRUE(LampText().contains("good reply in")) << LampText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Form1, FailedPollTest, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// A lost port is said once, without a box: the title and the lamp say it,
// the observers hear of it, every box keeps its last value in grey, and the
// dead descriptor is closed. The ticks send nothing meanwhile; when the
// system reports the device back the window polls again by itself, at once.
TEST_F(PollTest, ALostPortIsSaidOnceWithoutABoxAndComesBackByItself) {
  Open();
  Tick();
  Tick();
  line->lost = true;
  for (int i = 0; i < 6; ++i) Tick();
  EXPECT_TRUE(reports.empty() && notes.empty()) << ReportsText();
  EXPECT_EQ(form->LinkState(), session::LinkState::Lost);
  EXPECT_TRUE(form->PortOpen());
  EXPECT_EQ(form->Command1->text(), "CLOSE COM");
  EXPECT_FALSE(line->open) << "the dead descriptor is closed";
  EXPECT_EQ(line->writes.size(), 2u) << "the ticks after the loss sent nothing";
  EXPECT_TRUE(form->windowTitle().contains("COM1 lost")) << form->windowTitle().toStdString();
  EXPECT_TRUE(SideStale(0) && SideStale(4));
  EXPECT_EQ(Lamp(), kGrey);
  for (const char* said :
       {"COM1 (/dev/fake-com1)", "port lost", "the fake line was cut", "CLOSE COM stops trying"})
    EXPECT_TRUE(LampText().contains(said)) << said << " in " << LampText().toStdString();
  ASSERT_EQ(seen.links.size(), 1u);
  EXPECT_EQ(seen.links[0].kind, session::LinkEvent::Kind::Lost);
  EXPECT_EQ(seen.frames.back().direction, session::Direction::Link) << "the monitor's row";

  line->lost = false;
  DeviceAdded();
  EXPECT_EQ(form->LinkState(), session::LinkState::Open);
  EXPECT_TRUE(line->open);
  EXPECT_EQ(form->windowTitle(), "Tolvane");
  ASSERT_EQ(seen.links.size(), 2u);
  EXPECT_EQ(seen.links[1].kind, session::LinkEvent::Kind::Back);
  EXPECT_EQ(line->writes.size(), 3u) << "polled at once";
  EXPECT_TRUE(SideFresh(0) != SideFresh(4)) << "one side back, the other still grey";
  Tick();
  EXPECT_TRUE(SideFresh(0) && SideFresh(4));
  EXPECT_TRUE(reports.empty() && notes.empty()) << ReportsText();
}

// CLOSE COM while the port is away stops the trying: the port comes back,
// the system says so, and nothing is opened.
TEST_F(PollTest, CloseComWhileLostStopsTrying) {
  Open();
  Tick();
  line->lost = true;
  Tick();
  ASSERT_EQ(form->LinkState(), session::LinkState::Lost);
  const size_t opens = std::count_if(line->events.begin(), line->events.end(),
                                     [](const std::string& e) { return e.rfind("open", 0) == 0; });
  form->Command1->click();
  EXPECT_EQ(form->Command1->text(), "OPEN COM");
  EXPECT_EQ(form->windowTitle(), "Tolvane");
  line->lost = false;
  DeviceAdded();
  Tick();
  EXPECT_EQ(std::count_if(line->events.begin(), line->events.end(),
                          [](const std::string& e) { return e.rfind("open", 0) == 0; }),
            static_cast<long>(opens));
  EXPECT_FALSE(line->open);
  EXPECT_EQ(form->LinkState(), session::LinkState::Closed);
}

TEST_F(PollTest, TicksInSettingModeChangeNothing) {
  Open();
  Tick();
  EnterSettingMode();
  SetBox(4, "123");
  const size_t writes = line->writes.size();
  const int16_t side = form->ReadAiNext;
  module.silent = true;  // a poll now would turn the lamp grey
  Tick();
  Tick();
  EXPECT_EQ(line->writes.size(), writes);
  EXPECT_EQ(form->ReadAiNext, side);
  EXPECT_EQ(Box(4), "123");
  EXPECT_EQ(Lamp(), kRed);
}

TEST_F(PollTest, TicksBeforeOpenComChangeNothing) {
  const QString lampText = LampText();
  Tick();
  Tick();
  EXPECT_TRUE(line->events.empty());
  EXPECT_TRUE(line->writes.empty());
  EXPECT_EQ(form->ReadAiNext, 0);
  EXPECT_TRUE(seen.polls.empty());
  EXPECT_EQ(Lamp(), kBlack);
  EXPECT_EQ(LampText(), lampText);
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

// The address box is read afresh on every tick, as one whole number.
TEST_F(PollTest, TheAddressComesFromTheBoxAtEachTick) {
  const struct {
    const char* text;
    uint8_t address;
  } cases[] = {{"2", 2}, {" 17 ", 17}, {"&HFF", 255}, {"1e1", 10}, {"4.0", 4}};
  Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    SetBox(8, c.text);
    form->ReadAiNext = 0;
    Tick();
    EXPECT_EQ(line->LastWrite(), ClosedFrame({c.address, 0x03, 0x00, 0x00, 0x00, 0x05}));
  }
}

// Nothing goes to bus address 0 (which every module obeys) or to a number
// the operator never typed; the tick fails without a dialog, since one would
// come up every 250 ms, and the lamp's tooltip says why it is grey.
TEST_F(PollTest, AnAddressThatIsNotOneToTwoFiftyFiveSendsNothingAndGreysTheLamp) {
  Open();
  Tick();  // lamp red
  Tick();  // both sides good: no box grey
  for (const char* text : {"256", "-1", "1e999", "0", "", "abc", "2.5", "1 7", "12abc", "&H0"}) {
    SCOPED_TRACE(text);
    SetBox(8, text);
    const size_t writes = line->writes.size();
    const int16_t side = form->ReadAiNext;
    Tick();
    EXPECT_EQ(line->writes.size(), writes);
    EXPECT_EQ(Lamp(), kGrey);
    EXPECT_NE(form->ReadAiNext, side);
    // The side that was to be read greys as after any failed poll.
    EXPECT_TRUE(SideStale(side == -1 ? 0 : 4));
    EXPECT_TRUE(LampText().contains("RTU ADDR")) << LampText().toStdString();
    EXPECT_TRUE(LampText().contains("nothing was sent"));
  }
  EXPECT_TRUE(reports.empty());  // a dialog every 250 ms would lock the operator out
  SetBox(8, "1");
  Tick();
  Tick();
  EXPECT_TRUE(SideFresh(0) && SideFresh(4)) << "good polls show the values black again";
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
  EXPECT_TRUE(LampText().contains("AO SET: good reply in")) << LampText().toStdString();
  EXPECT_EQ(form->ScanMode, -1);
  EXPECT_TRUE(form->scan->isChecked());
  EXPECT_TRUE(SettingButtonsDisabled());
  EXPECT_FALSE(form->Combo2->isEnabled());
  EXPECT_FALSE(form->Busy());
  EXPECT_EQ(Box(4), "1.5");  // the typed text stays until the next AO poll
  EXPECT_TRUE(reports.empty()) << ReportsText();
  Tick();
  EXPECT_EQ(line->LastWrite(), kReadHolding);
  EXPECT_EQ(Boxes(4), (Texts{"2", "2", "0", "7"}));
}

TEST_F(AoSetTest, GoesToTheAddressInTheBox) {
  module.Serve(ModuleAt(9));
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
  EXPECT_EQ(line->LastWrite(), ClosedFrame({0x01, 0x10, 0x00, 0x00, 0x00, 0x04, 0x08, 0x80, 0x00,
                                            0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}));
}

// A write that fails says so with its reason, then the window returns to
// reading mode as after any AO SET.
struct FailedWrite {
  const char* name;
  std::function<void(AoSetTest&)> spoil;
  const char* reason;
  // A loss is said in a box that does not wait: the port is opened again meanwhile.
  bool lost = false;
};

void PrintTo(const FailedWrite& c, std::ostream* os) {
  *os << c.name;
}

class AoSetFailsTest : public AoSetTest, public ::testing::WithParamInterface<FailedWrite> {};

TEST_P(AoSetFailsTest, SaysWhyAndReturnsToReading) {
  const FailedWrite& c = GetParam();
  OpenInSettingMode();
  c.spoil(*this);
  form->Command4->click();
  EXPECT_EQ(Lamp(), kGrey);
  EXPECT_EQ(form->ScanMode, -1);
  EXPECT_TRUE(SettingButtonsDisabled());
  EXPECT_FALSE(form->Busy());
  const std::vector<Reported>& said = c.lost ? notes : reports;
  ASSERT_EQ(said.size(), 1u) << ReportsText();
  EXPECT_EQ((c.lost ? reports : notes).size(), 0u) << ReportsText();
  EXPECT_EQ(said[0].title, "AO SET");
  EXPECT_TRUE(said[0].text.startsWith("AO SET failed: ")) << said[0].text.toStdString();
  EXPECT_TRUE(said[0].text.contains(c.reason)) << said[0].text.toStdString();
  EXPECT_TRUE(LampText().contains(c.reason)) << LampText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Form1, AoSetFailsTest,
    ::testing::Values(FailedWrite{"NoReply", [](auto& t) { t.module.silent = true; },
                                  "no reply within 200 ms (COM1)"},
                      FailedWrite{"Exception",
                                  [](auto& t) {
                                    t.module.alter = [](auto& r) {
                                      Rebuild(r, {r[0], 0x90, 0x03});
                                    };
                                  },
                                  "exception 03: illegal data value"},
                      FailedWrite{"PortLost", [](auto& t) { t.line->lost = true; },
                                  "the fake line was cut", true}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadBox {
  const char* name;
  size_t box;
  const char* text;
  const char* boxName;
  const char* quoted = nullptr;  // what the message quotes, if not the whole text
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
  SetAo("1", "2", "3", "4");
  SetBox(c.box, c.text);
  form->Command4->click();

  EXPECT_TRUE(line->writes.empty());
  EXPECT_TRUE(seen.frames.empty());
  EXPECT_EQ(Lamp(), kGrey);  // as OPEN COM left it
  EXPECT_EQ(form->ScanMode, 0);
  EXPECT_TRUE(form->cont->isChecked());
  EXPECT_TRUE(SettingButtonsEnabled());
  EXPECT_TRUE(form->Combo2->isEnabled());
  EXPECT_FALSE(form->Busy());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].title, "AO SET");
  const QString quoted = QString::fromUtf8(c.quoted ? c.quoted : c.text);
  EXPECT_TRUE(reports[0].text.contains(c.boxName)) << reports[0].text.toStdString();
  EXPECT_TRUE(reports[0].text.contains(quoted)) << reports[0].text.toStdString();
  EXPECT_TRUE(reports[0].text.contains("nothing was sent"));
  EXPECT_LT(reports[0].text.size(), 200);
}

const std::string kLongText(10000, 'X');
const std::string kLongQuote = text::QuoteShortened(kLongText);

INSTANTIATE_TEST_SUITE_P(
    Form1, AoSetRefusesTest,
    ::testing::Values(
        BadBox{"AboveUnsigned16", 4, "65536", "AO-1"}, BadBox{"BelowSigned16", 5, "-32769", "AO-2"},
        BadBox{"Overflow", 7, "1e999", "AO-4"}, BadBox{"HexTooLarge", 6, "&H7FFFFFFF", "AO-3"},
        BadBox{"Letters", 4, "abc", "AO-1"}, BadBox{"CStyleHex", 5, "0x10", "AO-2"},
        BadBox{"Infinity", 6, "inf", "AO-3"}, BadBox{"NotANumber", 7, "NaN", "AO-4"},
        BadBox{"TwoSigns", 4, "+-1", "AO-1"}, BadBox{"Accented", 4, "é", "AO-1"},
        BadBox{"FullwidthDigit", 5, "５", "AO-2"}, BadBox{"TrailingLetters", 6, "12abc", "AO-3"},
        BadBox{"BlankInside", 7, "1 2", "AO-4"}, BadBox{"DecimalComma", 4, "1,5", "AO-1"},
        BadBox{"LongText", 4, kLongText.c_str(), "AO-1", kLongQuote.c_str()},
        BadBox{"AddressTooLarge", 8, "256", "RTU ADDR"},
        BadBox{"AddressRoundsBelowZero", 8, "-0.6", "RTU ADDR"},
        BadBox{"AddressEmpty", 8, "", "RTU ADDR"}, BadBox{"AddressLetters", 8, "abc", "RTU ADDR"},
        BadBox{"AddressTrailingLetters", 8, "12abc", "RTU ADDR"},
        BadBox{"AddressZeroIsABroadcast", 8, "0", "RTU ADDR"},
        BadBox{"AddressFraction", 8, "1.5", "RTU ADDR"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace window_test
