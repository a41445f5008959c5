// Profiles in the window, on the in-memory line with the session inline:
// "Load profile…" fills the lists and RTU ADDR as if typed (port closed
// only) and takes the maps; "Save profile…" writes what the window shows;
// the boxes stay raw while their tooltips show units; "AO in units" makes
// AO SET take the AO boxes in units, sending the raw values of the maps.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fstream>
#include <string>

#include "form1_fixture.h"
#include "profile/profile.h"

namespace window_test {
namespace {

// Takes profiles from file to window to line and back: a test writes JSON into a temporary folder,
// picks it through chosenProfile and triggers the load or save action. A load fills Combo1,
// Combo2, the address box and the maps while the port is closed, and the next open works from
// those. The maps feed the tooltips and, with AO in units on, turn what is typed in the AO boxes
// into raw registers. kPlant names COM2 and 9600, so tests that open the port after loading it
// choose other list entries first. It leaves AO-3 without a map on purpose for the mixed case.
const char* const kPlant = R"({
  "port": "COM2",
  "baud": 9600,
  "address": 1,
  "AI-1": {"raw": [0, 4095], "eu": [4, 20], "unit": "mA", "decimals": 2},
  "AO-1": {"raw": [0, 10000], "eu": [0, 10], "unit": "V", "decimals": 3},
  "AO-2": {"raw": [0, 10000], "eu": [0, 10], "unit": "V", "decimals": 3},
  "AO-4": {"raw": [0, 4095], "eu": [4, 20], "unit": "mA", "decimals": 2}
})";

// Each test gets its own folder, which QTemporaryDir removes with its files when the fixture goes.
class Form1ProfileTest : public Form1Test {
 protected:
  // A profile's file in the test's folder, chosen for the next load or save.
  QString Write(const std::string& name, const std::string& text) {
    const QString path = dir.filePath(QString::fromStdString(name));
    // The unnamed stream is destroyed at the end of this statement, so the text is flushed and the
    // file closed before the window reads it.
    std::ofstream(path.toStdString()) << text;
    chosenProfile = path;
    return path;
  }
  // The AO values the module holds now.
  std::array<uint16_t, 4> Holding() {
    // Read from the module's own tables, not from the boxes, so it proves what was really written
    // over the line.
    const auto& h = module.Tables().holding;
    return {h[0], h[1], h[2], h[3]};
  }
  // The four boxes of the AO side as the window shows them.
  std::array<std::string, 4> AoBoxes() const {
    // Boxes 4 to 7 are AO-1 to AO-4; 0 to 3 are the AI side and 8 is RTU ADDR.
    return {Box(4).toStdString(), Box(5).toStdString(), Box(6).toStdString(), Box(7).toStdString()};
  }

  QTemporaryDir dir;
};

TEST_F(Form1ProfileTest, TheContextMenuHasTheProfileEntries) {
  EXPECT_EQ(form->contextMenuPolicy(), Qt::ActionsContextMenu);
  QStringList texts;
  for (QAction* a : form->actions()) texts << a->text();
  // Only the first three entries are compared, so others may follow them in the menu.
  EXPECT_EQ(texts.mid(0, 3), QStringList({"Load profile…", "Save profile…", "AO in units"}));
  EXPECT_FALSE(form->aoInUnitsAction->isChecked()) << "off by default";
}

TEST_F(Form1ProfileTest, LoadingFillsTheListsAndTheAddressAsIfTyped) {
  // The module is set up with the address and baud rate the profile brings, so the poll further
  // down tests the loaded values and not the defaults.
  sim::ModuleSetup at9600 = ModuleAt(7);
  at9600.baud = 9600;
  module.Serve(at9600);
  Write("plant.json", R"({"port": "com3", "baud": 9600, "address": 7})");
  form->loadProfileAction->trigger();
  EXPECT_TRUE(reports.empty()) << ReportsText();
  EXPECT_EQ(form->Combo1->currentText(), "COM3");
  EXPECT_EQ(form->Combo2->currentText(), "9600");
  EXPECT_EQ(Box(8), "7");
  Open();
  EXPECT_EQ(line->device, FakeDevice(3));
  EXPECT_EQ(LineSettings(), "9600,N,8,2");
  Tick();
  EXPECT_TRUE(seen.LastPollOk()) << "the poll went to address 7";

  form->Command1->click();  // CLOSE COM
  Write("typed.json", R"({"port": "/dev/ttyUSB3"})");
  form->loadProfileAction->trigger();
  EXPECT_EQ(form->Combo1->currentText(), "/dev/ttyUSB3");
  EXPECT_EQ(form->Combo2->currentText(), "9600") << "a key left out leaves the list as it was";
  Open();
  EXPECT_EQ(line->device, "/dev/ttyUSB3");

  form->Command1->click();
  // setEditText changes the text but not the current index, which stays on 9600. The load has to
  // replace the text even though the right item is already the current one.
  form->Combo2->setEditText("4800 ");  // typed over the item 9600 shows
  Write("com1.json", R"({"port": "COM1", "baud": 9600})");
  form->loadProfileAction->trigger();
  EXPECT_EQ(form->Combo1->currentText(), "COM1") << "not the typed port shown before";
  EXPECT_EQ(form->Combo2->currentText(), "9600");
}

// The options text is the typed port's: loading sets Port options…, the
// open applies them, and a save writes them back in the same words.
TEST_F(Form1ProfileTest, ThePortOptionsGoThroughTheProfileBothWays) {
  Write("rs485.json", R"({"port": "COM1", "options": "rs485&rts-after-send&delay-before=2"})");
  form->loadProfileAction->trigger();
  ASSERT_TRUE(reports.empty()) << ReportsText();
  const serial::Rs485Settings wanted{true, false, true, 2, 0, false};
  EXPECT_EQ(form->LineOptions().rs485, wanted);
  line->hasRs485 = true;
  Open();
  ASSERT_EQ(line->rs485.size(), 1u);
  EXPECT_EQ(line->rs485[0], wanted);
  form->Command1->click();

  serial::PortOptions echo;
  echo.echo = true;
  // This replaces the options as a whole, so the RS-485 settings loaded above are gone and the
  // saved text is just "echo".
  form->SetLineOptions(echo);
  chosenProfile = dir.filePath("echo.json");
  form->saveProfileAction->trigger();
  ASSERT_TRUE(reports.empty()) << ReportsText();
  const profile::Loaded saved = profile::LoadProfile(chosenProfile.toStdString());
  ASSERT_TRUE(saved.profile) << saved.error;
  EXPECT_TRUE(serial::SameLineOptions(saved.profile->options, echo));
  // The comparison above goes through the parser; reading the file itself also pins down the words
  // that were stored.
  QFile file(chosenProfile);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().contains("\"options\": \"echo\"")) << "not an empty text";
}

TEST_F(Form1ProfileTest, LoadingIsForAClosedPortOnly) {
  Open();
  EXPECT_FALSE(form->loadProfileAction->isEnabled());
  const QString path = Write("plant.json", kPlant);
  // A disabled action ignores trigger(), so the method is called directly to show that it refuses
  // an open port by itself.
  EXPECT_FALSE(form->LoadProfileFile(path));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].text.startsWith("Close the port first")) << reports[0].text.toStdString();
  EXPECT_EQ(form->Combo1->currentText(), "COM1");
  EXPECT_FALSE(form->Maps()[0]);
  form->Command1->click();
  EXPECT_TRUE(form->loadProfileAction->isEnabled());
}

TEST_F(Form1ProfileTest, ARefusedFileIsSaidAndNothingOfItIsTaken) {
  const QString path =
      Write("bad.json", R"({"address": 9, "AI-1": {"raw": [0, 0], "eu": [4, 20]}})");
  form->loadProfileAction->trigger();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].title, "Load profile");
  EXPECT_TRUE(reports[0].text.startsWith(path + ": AI-1.raw: both raw values are 0"))
      << reports[0].text.toStdString();
  EXPECT_EQ(Box(8), "1") << "not even the address before the bad key";
  // An empty path stands for a cancelled file choice: nothing is loaded and no report is added.
  chosenProfile.clear();
  form->loadProfileAction->trigger();  // cancelled
  EXPECT_EQ(reports.size(), 1u);
}

TEST_F(Form1ProfileTest, SavingWritesWhatTheWindowShowsAndLoadsBack) {
  Write("plant.json", kPlant);
  form->loadProfileAction->trigger();
  // From here the window is made to differ from the loaded file, so the save can only pass by
  // reading the window: 38400 instead of 9600, and address 10, typed in hex as &H0A, instead of 1.
  form->Combo1->setEditText("rfc2217://127.0.0.1:7011");
  form->Combo2->setCurrentIndex(0);
  SetBox(8, "&H0A");
  form->SetAoInUnits(true);
  // The name has no suffix; the save adds .json, and the file is read back under that name.
  chosenProfile = dir.filePath("saved");
  form->saveProfileAction->trigger();
  ASSERT_TRUE(reports.empty()) << ReportsText();
  const profile::Loaded saved = profile::LoadProfile(dir.filePath("saved.json").toStdString());
  ASSERT_TRUE(saved.profile) << saved.error;
  EXPECT_EQ(saved.profile->port, "rfc2217://127.0.0.1:7011");
  EXPECT_EQ(saved.profile->baud, 38400u);
  EXPECT_EQ(saved.profile->address, 10);
  EXPECT_TRUE(saved.profile->aoInUnits);
  EXPECT_EQ(saved.profile->maps, form->Maps());
  EXPECT_TRUE(saved.profile->maps[0]);
}

TEST_F(Form1ProfileTest, ASaveThatCannotBeMadeSaysWhyAndWritesNothing) {
  SetBox(8, "0");
  chosenProfile = dir.filePath("p.json");
  form->saveProfileAction->trigger();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].text, "RTU ADDR: \"0\" is outside 1..255; nothing was saved.");
  EXPECT_FALSE(QFile::exists(chosenProfile));
  SetBox(8, "1");
  chosenProfile = dir.filePath("no/such/folder/p.json");
  form->saveProfileAction->trigger();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1].text, "Cannot save " + chosenProfile + ": No such file or directory");
  // The folder must be empty after both failures: no partial file, and no folders created along
  // the missing path.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

TEST_F(Form1ProfileTest, TheBoxesStayRawAndTheirTooltipsShowUnits) {
  module.Serve(ModuleAt(1, {2500, 0, 7, 2048}, {2048, 100}));
  Write("plant.json", kPlant);
  form->loadProfileAction->trigger();
  form->Combo1->setCurrentIndex(0);
  form->Combo2->setCurrentIndex(2);
  Open();
  Tick();  // AO
  Tick();  // AI
  EXPECT_EQ(Box(0), "2048");
  // 2048 of 4095 across the 16 mA span is 8.002, plus 4 gives 12.002, shown with two decimals as
  // 12.00.
  EXPECT_EQ(form->ADC[0]->toolTip(), "AI-1: 12.00 mA (raw 2048)\nraw 0..4095 is 4..20 mA");
  EXPECT_EQ(form->ADC[1]->toolTip(), "") << "no map";
  EXPECT_EQ(Box(4), "2500");
  EXPECT_EQ(form->ADC[4]->toolTip(), "AO-1: 2.500 V (raw 2500)\nraw 0..10000 is 0..10 V");
}

TEST_F(Form1ProfileTest, AoInUnitsSendsTheRawValuesOfTheMaps) {
  // AO-4's 2049 is 12.006 mA, shown as 12.01, which typed would be raw 2050.
  module.Serve(ModuleAt(1, {2500, 0, 7, 2049}));
  // Position 1 is just after the opening brace, so the key becomes the first one of the object.
  Write("plant.json", std::string(kPlant).insert(1, R"("ao_in_units": true, )"));
  form->loadProfileAction->trigger();
  EXPECT_TRUE(form->aoInUnitsAction->isChecked());
  form->Combo1->setCurrentIndex(0);
  form->Combo2->setCurrentIndex(2);
  Open();
  Tick();  // AO: 2500 0 7 2049
  EXPECT_NE(form->ADC[4]->toolTip().indexOf("AO in units: in RTU SET this box takes a value in V"),
            -1);
  // Entering setting mode switches the boxes to units. The poll before it is needed, as it brings
  // the raw values that are converted here and sent again for boxes left alone.
  form->cont->click();
  ASSERT_TRUE(InSettingMode());
  EXPECT_EQ(AoBoxes(), (std::array<std::string, 4>{"2.500", "0.000", "7", "12.01"}))
      << "the boxes with a map show their values in units; AO-3 has none";
  EXPECT_EQ(form->ADC[4]->toolTip(),
            "AO-1 in V (AO in units): AO SET sends raw 2500\nraw 0..10000 is 0..10 V");
  // Only two boxes are edited: 7.5 of 10 V is raw 7500 through AO-2's map, and AO-3 has no map, so
  // its 9 is sent as it is. AO-4 must keep its 2049 and not be converted back from the rounded
  // 12.01.
  SetBox(5, "7.5");
  SetBox(6, "9");
  form->Command4->click();
  EXPECT_TRUE(reports.empty()) << ReportsText();
  EXPECT_EQ(Holding(), (std::array<uint16_t, 4>{2500, 7500, 9, 2049}))
      << "7.5 V is raw 7500, AO-3 is raw, the boxes left alone send their raw values again";
  EXPECT_TRUE(InReadingMode());
  EXPECT_EQ(AoBoxes(), (std::array<std::string, 4>{"2500", "7500", "9", "2049"})) << "raw again";
}

TEST_F(Form1ProfileTest, AoInUnitsRefusesAValueOutsideTheRegistersAndSendsNothing) {
  Write("plant.json", std::string(kPlant).insert(1, R"("ao_in_units": true, )"));
  form->loadProfileAction->trigger();
  form->Combo1->setCurrentIndex(0);
  form->Combo2->setCurrentIndex(2);
  Open();
  form->cont->click();
  // Counted after the open and the change of mode, so any further frame could only come from AO
  // SET.
  const size_t framesBefore = seen.frames.size();
  // 400 mA is 396 above the low end; 396 / 16 * 4095 is 101351.25, rounded to 101351, which no
  // 16-bit register holds, signed or unsigned.
  SetBox(7, "400");
  form->Command4->click();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].text,
            "AO-4: \"400\" mA gives raw 101351, outside -32768..65535; nothing was sent.");
  EXPECT_EQ(seen.frames.size(), framesBefore);
  EXPECT_TRUE(InSettingMode());
  // The refusal left the window in setting mode, so AO SET can be tried again at once. An empty
  // box is refused too, since it gives no value to convert.
  SetBox(7, "");
  form->Command4->click();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1].text, "AO-4 is empty (a value in mA); nothing was sent.");
}

TEST_F(Form1ProfileTest, WithoutAoInUnitsTheAoBoxesAreRaw) {
  Write("plant.json", kPlant);
  form->loadProfileAction->trigger();
  form->Combo1->setCurrentIndex(0);
  form->Combo2->setCurrentIndex(2);
  Open();
  form->cont->click();
  EXPECT_EQ(AoBoxes(), (std::array<std::string, 4>{"0", "0", "0", "0"}));
  SetBox(4, "7.5");
  form->Command4->click();
  // The map is loaded but must not be used: through it 7.5 V would have been 7500. Half to even
  // takes 7.5 up to 8, while 2.5 would go down to 2.
  EXPECT_EQ(Holding()[0], 8) << "7.5 raw, rounded half to even";
}

TEST_F(Form1ProfileTest, TheMapsReachWhoeverListens) {
  int told = 0;
  // Registering does not call the listener; the load does, before trigger() returns, and once for
  // the whole set although kPlant brings four maps.
  form->OnMapsChanged([&](const text::ChannelMaps& maps) {
    ++told;
    EXPECT_TRUE(maps[0]);
  });
  Write("plant.json", kPlant);
  form->loadProfileAction->trigger();
  EXPECT_EQ(told, 1);
}

}  // namespace
}  // namespace window_test
