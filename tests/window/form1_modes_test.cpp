// What each command leaves behind: the table of the operating modes.
#include "form1_fixture.h"

namespace window_test {
namespace {

// Plays a row's button clicks on a newly built form, then compares the controls, scan mode, lamp,
// timer and port with what the row expects. One tick comes last, because a poll writes to the line
// and can recolour the lamp. The final test calls two handlers directly, which reaches their own
// guards even where a disabled button would swallow the click.
enum class Act { Open, Close, RtuSet, IoRead, AoSet };
// The order must match the lamps array in the test body, which is indexed by the enumerator's
// value. Unchanged comes last and picks the marker colour.
enum class LampIs { Black, Grey, Red, Unchanged };

// The rows use designated initializers, so the fields must keep this order for them to compile.
struct ModeCase {
  const char* name;
  std::vector<Act> acts;  // from start-up, as the operator clicks them
  const char* caption;
  bool settingButtons;
  bool portList;
  bool baudList;
  bool ioReadShown;
  // -1 while reading and 0 while setting. Closing the port in setting mode leaves 0, and the next
  // OPEN COM puts it back to -1.
  int16_t scanMode;
  LampIs lamp;
  bool timer;
  bool portOpen;
  // Kept apart from timer because a running timer need not poll: at start-up it is active, yet a
  // tick sends nothing while the port is closed.
  bool ticksPoll;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name when a
// case fails.
void PrintTo(const ModeCase& c, std::ostream* os) {
  *os << c.name;
}

class ModeTableTest : public Form1Test, public ::testing::WithParamInterface<ModeCase> {
 protected:
  // click() does nothing on a disabled button, so a row can also show that a command is
  // unavailable, as AoSetInReadingModeIsDisabled does.
  void Do(Act act) {
    switch (act) {
      case Act::Open:
      // One button serves both acts and the port's state decides which happens, so Close has to
      // follow an Open in a row.
      case Act::Close:
        form->Command1->click();
        break;
      case Act::RtuSet:
        form->cont->click();
        break;
      case Act::IoRead:
        form->scan->click();
        break;
      case Act::AoSet:
        form->Command4->click();
        break;
    }
  }
};

TEST_P(ModeTableTest, LeavesTheWindowInItsState) {
  const ModeCase& c = GetParam();
  for (size_t i = 0; i < c.acts.size(); ++i) {
    // Marking any earlier would let a previous act paint over the marker. For Open, RtuSet the
    // mark is set after Open has turned the lamp grey, so finding it intact proves RtuSet left the
    // lamp alone. With no acts nothing is marked, and StartUp sees the initial black.
    if (i + 1 == c.acts.size()) MarkLamp();  // to see whether the last act touches the lamp
    Do(c.acts[i]);
  }
  EXPECT_EQ(form->Command1->text(), c.caption);
  EXPECT_TRUE(form->Command1->isEnabled());
  if (c.settingButtons) {
    EXPECT_TRUE(SettingButtonsEnabled());
  } else {
    EXPECT_TRUE(SettingButtonsDisabled());
  }
  EXPECT_EQ(form->Combo1->isEnabled(), c.portList);
  EXPECT_EQ(form->Combo2->isEnabled(), c.baudList);
  EXPECT_EQ(form->scan->isChecked(), c.ioReadShown);
  EXPECT_EQ(form->cont->isChecked(), !c.ioReadShown);
  EXPECT_EQ(form->ScanMode, c.scanMode);
  const QColor lamps[] = {kBlack, kGrey, kRed, kMarker};
  EXPECT_EQ(Lamp(), lamps[static_cast<int>(c.lamp)]);
  EXPECT_EQ(form->TimScan.isActive(), c.timer);
  EXPECT_EQ(form->PortOpen(), c.portOpen);
  // The form's own view and the line's must agree.
  EXPECT_EQ(line->open, c.portOpen);
  EXPECT_TRUE(reports.empty()) << ReportsText();

  // Counted just before the tick because AO SET has already written a frame by then; only growth
  // from here on is a poll.
  const size_t writes = line->writes.size();
  Tick();
  EXPECT_EQ(line->writes.size() > writes, c.ticksPoll);
}

using A = Act;
using L = LampIs;
// Each name becomes part of a test name, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Form1, ModeTableTest,
                         // clang-format off
    ::testing::Values(
        ModeCase{.name = "StartUp", .acts = {},
                 .caption = "OPEN COM",
                 .settingButtons = false, .portList = true, .baudList = true, .ioReadShown = true,
                 .scanMode = -1, .lamp = L::Black,
                 .timer = true, .portOpen = false, .ticksPoll = false},
        ModeCase{.name = "OpenCom", .acts = {A::Open},
                 .caption = "CLOSE COM",
                 .settingButtons = false, .portList = false, .baudList = false, .ioReadShown = true,
                 .scanMode = -1, .lamp = L::Grey,
                 .timer = true, .portOpen = true, .ticksPoll = true},
        ModeCase{.name = "RtuSet", .acts = {A::Open, A::RtuSet},
                 .caption = "CLOSE COM",
                 .settingButtons = true, .portList = false, .baudList = true, .ioReadShown = false,
                 .scanMode = 0, .lamp = L::Unchanged,
                 .timer = true, .portOpen = true, .ticksPoll = false},
        ModeCase{.name = "IoReadAfterRtuSet", .acts = {A::Open, A::RtuSet, A::IoRead},
                 .caption = "CLOSE COM",
                 .settingButtons = false, .portList = false, .baudList = false, .ioReadShown = true,
                 .scanMode = -1, .lamp = L::Unchanged,
                 .timer = true, .portOpen = true, .ticksPoll = true},
        ModeCase{.name = "AoSetReturnsToReading", .acts = {A::Open, A::RtuSet, A::AoSet},
                 .caption = "CLOSE COM",
                 .settingButtons = false, .portList = false, .baudList = false, .ioReadShown = true,
                 .scanMode = -1, .lamp = L::Red,
                 .timer = true, .portOpen = true, .ticksPoll = true},
        ModeCase{.name = "CloseCom", .acts = {A::Open, A::Close},
                 .caption = "OPEN COM",
                 .settingButtons = false, .portList = true, .baudList = true, .ioReadShown = true,
                 .scanMode = -1, .lamp = L::Grey,
                 .timer = false, .portOpen = false, .ticksPoll = false},
        ModeCase{.name = "CloseComInSettingMode", .acts = {A::Open, A::RtuSet, A::Close},
                 .caption = "OPEN COM",
                 .settingButtons = false, .portList = true, .baudList = true, .ioReadShown = true,
                 .scanMode = 0, .lamp = L::Grey,
                 .timer = false, .portOpen = false, .ticksPoll = false},
        ModeCase{.name = "OpenComAfterSettingModeReads", .acts = {A::Open, A::RtuSet, A::Close, A::Open},
                 .caption = "CLOSE COM",
                 .settingButtons = false, .portList = false, .baudList = false, .ioReadShown = true,
                 .scanMode = -1, .lamp = L::Grey,
                 .timer = true, .portOpen = true, .ticksPoll = true},
        ModeCase{.name = "RtuSetWithPortClosedOnlySelects", .acts = {A::RtuSet},
                 .caption = "OPEN COM",
                 .settingButtons = false, .portList = true, .baudList = true, .ioReadShown = false,
                 .scanMode = -1, .lamp = L::Unchanged,
                 .timer = true, .portOpen = false, .ticksPoll = false},
        ModeCase{.name = "IoReadWithPortClosedOnlySelects", .acts = {A::RtuSet, A::IoRead},
                 .caption = "OPEN COM",
                 .settingButtons = false, .portList = true, .baudList = true, .ioReadShown = true,
                 .scanMode = -1, .lamp = L::Unchanged,
                 .timer = true, .portOpen = false, .ticksPoll = false},
        ModeCase{.name = "AoSetInReadingModeIsDisabled", .acts = {A::Open, A::AoSet},
                 .caption = "CLOSE COM",
                 .settingButtons = false, .portList = false, .baudList = false, .ioReadShown = true,
                 .scanMode = -1, .lamp = L::Unchanged,
                 .timer = true, .portOpen = true, .ticksPoll = true}),
                         // clang-format on
                         [](const auto& info) { return std::string(info.param.name); });

// The handlers test their own conditions, so a call in the wrong state does nothing.
TEST_F(Form1Test, HandlersCalledInTheWrongStateDoNothing) {
  // Must run before Open(), since the closed port is the condition under test.
  form->cont_Click();  // port closed
  EXPECT_EQ(form->ScanMode, -1);
  EXPECT_TRUE(SettingButtonsDisabled());
  Open();
  form->Command4_Click();  // reading mode
  EXPECT_TRUE(line->writes.empty());
  // Grey is what Open() left; an AO SET that went through would have turned the lamp red.
  EXPECT_EQ(Lamp(), kGrey);
  EXPECT_EQ(form->ScanMode, -1);
}

}  // namespace
}  // namespace window_test
