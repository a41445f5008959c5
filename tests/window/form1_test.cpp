// Form1 at start-up, and OPEN COM with good and bad port settings.
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>

#include "form1_fixture.h"

namespace window_test {
namespace {

QStringList Items(const QComboBox* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
  return items;
}

TEST_F(Form1Test, StartUpState) {
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(Box(i), "0") << i;
  EXPECT_EQ(Box(8), "1");
  EXPECT_EQ(Items(form->Combo1), QStringList({"COM1", "COM2", "COM3", "COM4", "COM5", "COM6"}));
  EXPECT_EQ(form->Combo1->currentIndex(), 0);
  EXPECT_EQ(form->Combo1->currentText(), "COM1");
  EXPECT_EQ(Items(form->Combo2), QStringList({"38400", "28800", "19200", "14400", "9600", "4800"}));
  EXPECT_EQ(form->Combo2->currentText(), "19200");
  EXPECT_TRUE(form->Combo1->isEditable() && form->Combo2->isEditable());
  EXPECT_TRUE(form->Combo1->isEnabled() && form->Combo2->isEnabled());
  EXPECT_EQ(form->Command1->text(), "OPEN COM");
  EXPECT_TRUE(form->Command1->isEnabled());
  EXPECT_TRUE(SettingButtonsDisabled());
  EXPECT_TRUE(form->scan->isChecked());
  EXPECT_FALSE(form->cont->isChecked());
  EXPECT_EQ(Lamp(), kBlack);
  EXPECT_TRUE(form->TimScan.isActive());
  EXPECT_EQ(form->TimScan.interval(), 250);

  EXPECT_EQ(form->ScanMode, -1);
  EXPECT_EQ(form->ReadAiNext, 0);
  EXPECT_TRUE(seen.polls.empty());
  EXPECT_FALSE(form->PortOpen());
  EXPECT_FALSE(form->Busy());
  EXPECT_TRUE(line->events.empty());
  EXPECT_TRUE(reports.empty());
}

// AI-1..AI-4 show the module's values: they take no typing, but their text
// can still be selected and copied.
TEST_F(Form1Test, AiBoxesAreReadOnlyAndTheOthersEditable) {
  for (size_t i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(form->ADC[i]->isReadOnly(), i < 4);
    EXPECT_NE(form->ADC[i]->focusPolicy(), Qt::NoFocus);
  }
  form->ADC[0]->selectAll();
  EXPECT_EQ(form->ADC[0]->selectedText(), "0");
}

// The items stay COM1..COM6; each one's tooltip names what stands behind it
// now, read again when the list opens.
TEST_F(Form1Test, PortListItemsNameTheirDevices) {
  EXPECT_EQ(form->Combo1->itemData(0, Qt::ToolTipRole).toString(),
            "/dev/ttyUSB0: FTDI FT232R USB UART, serial A50285BI (0403:6001)\n"
            "latency timer 16 ms: each reply waits up to 16 ms in the adapter; Port options… › "
            "low latency sets 1 ms; a udev rule keeps it");
  EXPECT_EQ(form->Combo1->itemData(1, Qt::ToolTipRole).toString(),
            "/dev/ttyS0: on-board serial port");
  for (int i = 2; i < 6; ++i)
    EXPECT_EQ(form->Combo1->itemData(i, Qt::ToolTipRole).toString(), "no port") << i;
  EXPECT_TRUE(form->Combo1->toolTip().contains("tcp://HOST:PORT"));
  EXPECT_TRUE(form->Combo1->toolTip().contains(
      "\n/dev/ttyS1: system console (on-board serial port) — no COMn; typed, it opens after a "
      "question"))
      << form->Combo1->toolTip().toStdString();
  EXPECT_FALSE(form->Combo1->toolTip().contains("/dev/ttyS0")) << "COM2 stands for it";
}

// An adapter plugged in after start shows up the next time the list opens.
TEST_F(Form1Test, PortListIsReadAgainWhenItOpens) {
  comPorts[2] = {3, "/dev/ttyACM0", "Arduino Uno (2341:0043)", "", false, {}};
  EXPECT_EQ(form->Combo1->itemData(2, Qt::ToolTipRole).toString(), "no port");
  form->Combo1->showPopup();
  EXPECT_EQ(form->Combo1->itemData(2, Qt::ToolTipRole).toString(),
            "/dev/ttyACM0: Arduino Uno (2341:0043)");
  EXPECT_EQ(form->Combo1->itemText(2), "COM3");
  form->Combo1->hidePopup();
}

// A typed text that is no port is refused with what may be typed; nothing opens.
TEST_F(Form1Test, ATypedTextThatIsNoPortListsWhatMayBeTyped) {
  form->Combo1->setEditText("usb adapter");
  form->Command1->click();
  EXPECT_TRUE(line->events.empty());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].text.contains("usb adapter")) << reports[0].text.toStdString();
  EXPECT_TRUE(reports[0].text.contains("tcp://")) << reports[0].text.toStdString();
  EXPECT_TRUE(reports[0].text.contains("rfc2217://")) << reports[0].text.toStdString();
}

TEST_F(Form1Test, WindowFrameAndPosition) {
  EXPECT_EQ(form->windowTitle(), "Tolvane");
  EXPECT_EQ(form->pos(), QPoint(33, 33));  // 500 twips
  EXPECT_EQ(form->size(), QSize(453, 339));
  EXPECT_EQ(form->minimumSize(), form->maximumSize());
  const Qt::WindowFlags flags = form->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(flags & Qt::MSWindowsFixedSizeDialogHint);
  EXPECT_EQ(form->palette().color(QPalette::Window), QColor(192, 255, 255));
  EXPECT_EQ(form->Label4->palette().color(QPalette::WindowText), QColor(255, 0, 0));
}

// Focus starts on the port list; tab then visits the controls by rising tab index.
TEST_F(Form1Test, FocusAndTabOrder) {
  window::Form1& f = *form;
  EXPECT_EQ(f.focusWidget(), f.Combo1);
  const std::vector<QWidget*> expected = {f.Combo1, f.Command1, f.Command4, f.ADC[7],   f.ADC[6],
                                          f.ADC[5], f.ADC[4],   f.ADC[3],   f.ADC[2],   f.ADC[1],
                                          f.ADC[0], f.ADC[8],   f.Combo2,   f.Command2, f.scan,
                                          f.cont,   f.Command3, f.Command5};
  std::vector<QWidget*> chain;
  QWidget* w = f.Combo1;
  do {
    if (std::find(expected.begin(), expected.end(), w) != expected.end()) chain.push_back(w);
    w = w->nextInFocusChain();
  } while (w != f.Combo1 && chain.size() <= expected.size());
  EXPECT_EQ(chain, expected);
  for (QLabel* label : f.findChildren<QLabel*>()) EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(f.Shape1->focusPolicy(), Qt::NoFocus);
}

TEST_F(Form1Test, OpenComWithStartUpSelections) {
  Open();
  EXPECT_EQ(line->device, FakeDevice(1));
  EXPECT_EQ(LineSettings(), "19200,N,8,2");
  ASSERT_FALSE(line->configured.empty());
  EXPECT_EQ(line->configured.back(), (serial::LineSettings{19200, serial::Parity::None, 8, 2}));
  EXPECT_TRUE(line->dtr && line->rts);
  EXPECT_EQ(form->LinkSession().TimingFactor(), 1);
  EXPECT_TRUE(form->TimScan.isActive());
  EXPECT_TRUE(reports.empty());
  ASSERT_EQ(seen.opened.size(), 1u);
  EXPECT_EQ(seen.opened[0].portName, "COM1");
}

// The port number comes from the list position, the rate from the list's
// text, with blanks around it trimmed as in the number boxes.
TEST_F(Form1Test, OpenComTakesPositionAndTypedRate) {
  for (const auto& [typed, settings] :
       {std::pair{"57600", "57600,N,8,2"}, std::pair{" 9600 ", "9600,N,8,2"},
        std::pair{"\t4800\n", "4800,N,8,2"}}) {
    SCOPED_TRACE(typed);
    form->Combo1->setCurrentIndex(5);
    form->Combo2->setEditText(typed);
    Open();
    EXPECT_EQ(line->device, FakeDevice(6));
    EXPECT_EQ(LineSettings(), settings);
    EXPECT_EQ(form->LinkSession().TimingFactor(), 12);
    EXPECT_TRUE(reports.empty()) << ReportsText();
    form->Command1->click();  // CLOSE COM
  }
}

// A typed port of any length is named shortened in OPEN COM's message, as
// every other text from outside is.
TEST_F(Form1Test, OpenComShortensALongTypedPortInItsMessage) {
  const std::string typed = "/dev/serial/by-id/" + std::string(400, 'x');
  line->openError.kind = serial::ErrorKind::NotFound;
  line->openError.device = typed;
  line->openError.osMessage = "No such file or directory";
  form->Combo1->setEditText(QString::fromStdString(typed));
  form->Command1->click();
  ASSERT_EQ(reports.size(), 1u);
  const std::string text = reports[0].text.toStdString();
  EXPECT_EQ(text.find(typed), std::string::npos) << "the whole text";
  EXPECT_NE(text.find(typed.substr(0, 79) + "\u2026"), std::string::npos) << text;
  EXPECT_LT(reports[0].text.size(), 300);
}

// The port list is read by the position of the text it shows: a typed name
// of the list counts as that entry, any other text as no entry.
TEST_F(Form1Test, OpenComFollowsATypedPortName) {
  form->Combo1->setEditText("COM3");
  ASSERT_EQ(form->Combo1->currentIndex(), 0);
  Open();
  EXPECT_EQ(line->device, FakeDevice(3));
  EXPECT_EQ(form->LinkSession().TimingFactor(), 3);
}

// Any other text is a port typed by the operator: a device path, a by-id
// name or a device server opens that port with the timing of COM1.
class TypedPortTest : public Form1Test, public ::testing::WithParamInterface<const char*> {};

TEST_P(TypedPortTest, OpensThatPortWithTheTimingOfCom1) {
  form->Combo1->setCurrentIndex(4);
  form->Combo1->setEditText(QString(" %1 ").arg(GetParam()));  // blanks around are trimmed
  Open();
  EXPECT_EQ(line->device, GetParam());
  EXPECT_EQ(form->LinkSession().TimingFactor(), 1);
  EXPECT_TRUE(reports.empty()) << ReportsText();
  ASSERT_EQ(seen.opened.size(), 1u);
  EXPECT_EQ(seen.opened[0].portName, GetParam());
  EXPECT_TRUE(LampText().contains(GetParam())) << LampText().toStdString();
  Tick();
  EXPECT_EQ(line->LastWrite(), kReadHolding);
}

INSTANTIATE_TEST_SUITE_P(Form1, TypedPortTest,
                         ::testing::Values("/dev/ttyUSB3",
                                           "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0",
                                           "tcp://127.0.0.1:5020", "rfc2217://plant-gw:2217"));

// Enter and keypad Enter press the focused button, as Space does.
TEST_F(Form1Test, EnterPressesTheFocusedButton) {
  const auto press = [](QWidget* w, Qt::Key key) {
    QKeyEvent down(QEvent::KeyPress, key,
                   key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QApplication::sendEvent(w, &down);
  };
  press(form->Command1, Qt::Key_Return);
  EXPECT_TRUE(form->PortOpen()) << ReportsText();
  press(form->cont, Qt::Key_Enter);
  EXPECT_TRUE(InSettingMode());
  press(form->scan, Qt::Key_Return);
  EXPECT_TRUE(InReadingMode());
  press(form->Command1, Qt::Key_Enter);
  EXPECT_FALSE(form->PortOpen());
}

// A message box runs its own event loop: no tick may run inside the report.
TEST_F(Form1Test, TheTimerIsHeldWhileAFailureIsReported) {
  bool tickingDuringReport = true;
  onReport = [&] { tickingDuringReport = form->TimScan.isActive(); };
  form->Combo1->setEditText("nowhere");
  ASSERT_TRUE(form->TimScan.isActive());
  form->Command1->click();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_FALSE(tickingDuringReport);
  EXPECT_TRUE(form->TimScan.isActive());
}

TEST_F(Form1Test, CloseComDropsTheLinesAndStopsTheTimer) {
  Open();
  form->Command1->click();
  EXPECT_FALSE(line->open);
  EXPECT_FALSE(line->dtr || line->rts);
  EXPECT_FALSE(form->PortOpen());
  EXPECT_FALSE(form->TimScan.isActive());
  EXPECT_EQ(seen.closed, 1);
}

struct FailedOpen {
  const char* name;
  serial::ErrorKind backendError;  // None: the backend would open
  const char* baudText;
  int portPosition;
  const char* portText;      // typed over the selected port instead, or null
  serial::ErrorKind reason;  // what the operator is told
};

void PrintTo(const FailedOpen& c, std::ostream* os) {
  *os << c.name;
}

class FailedOpenTest : public Form1Test, public ::testing::WithParamInterface<FailedOpen> {};

// The window stays as it was before the click, and the operator reads the
// serial layer's own words.
TEST_P(FailedOpenTest, LeavesTheWindowAsItWas) {
  const FailedOpen& c = GetParam();
  line->openError.kind = c.backendError;
  line->openError.osMessage = "no such device";
  form->Combo1->setCurrentIndex(c.portPosition);
  if (c.portText != nullptr) form->Combo1->setEditText(c.portText);
  form->Combo2->setEditText(c.baudText);

  form->Command1->click();

  EXPECT_FALSE(form->PortOpen());
  EXPECT_FALSE(line->open);
  EXPECT_EQ(form->Command1->text(), "OPEN COM");
  EXPECT_TRUE(form->Combo1->isEnabled() && form->Combo2->isEnabled());
  EXPECT_TRUE(SettingButtonsDisabled());
  EXPECT_EQ(Lamp(), kBlack);
  EXPECT_TRUE(form->scan->isChecked());
  EXPECT_EQ(form->ScanMode, -1);
  EXPECT_TRUE(form->TimScan.isActive());  // as start-up left it
  EXPECT_FALSE(form->Busy());
  EXPECT_TRUE(seen.opened.empty());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].window, form.get());
  EXPECT_EQ(reports[0].title, "OPEN COM");
  EXPECT_TRUE(reports[0].text.contains(serial::ErrorKindText(c.reason)))
      << reports[0].text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Form1, FailedOpenTest,
    ::testing::Values(FailedOpen{"NoDevice", serial::ErrorKind::NotFound, "19200", 0, nullptr,
                                 serial::ErrorKind::NotFound},
                      FailedOpen{"PortBusy", serial::ErrorKind::Busy, "9600", 3, nullptr,
                                 serial::ErrorKind::Busy},
                      FailedOpen{"RateNotANumber", serial::ErrorKind::None, "fast", 0, nullptr,
                                 serial::ErrorKind::SettingsRefused},
                      FailedOpen{"NoPortSelected", serial::ErrorKind::None, "19200", -1, nullptr,
                                 serial::ErrorKind::NoSuchPort},
                      FailedOpen{"TypedTextIsNoPort", serial::ErrorKind::None, "19200", 0,
                                 "my adapter", serial::ErrorKind::NoSuchPort},
                      FailedOpen{"TypedDeviceMissing", serial::ErrorKind::NotFound, "19200", 0,
                                 "/dev/ttyUSB7", serial::ErrorKind::NotFound}),
    [](const auto& info) { return std::string(info.param.name); });

// After a CLOSE COM the timer is stopped; a failed open must not start it.
TEST_F(Form1Test, FailedReopenKeepsTimerStopped) {
  form->Combo1->setCurrentIndex(1);
  Open();
  form->Command1->click();
  line->openError.kind = serial::ErrorKind::Busy;
  form->Combo1->setCurrentIndex(3);
  form->Command1->click();
  EXPECT_FALSE(form->TimScan.isActive());
  EXPECT_FALSE(form->PortOpen());
  EXPECT_EQ(reports.size(), 1u);
}

}  // namespace
}  // namespace window_test
