// "Port options…" on the in-memory line: the dialog from the context menu,
// the options at the next OPEN COM, RS-485 a driver cannot run refused with
// nothing sent, and the system console opened only after a question.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "form1_fixture.h"
#include "window/port_options_dialog.h"

namespace window_test {
namespace {

// Drives the port options of a Form1 on the in-memory line and checks both what the window holds
// and what reached the line. Options get in through the dialog or straight through SetLineOptions,
// and stay in the form until a port is opened; only then do they show in the line's records of
// RS-485 settings and events. What the window says or asks lands in the fixture's reports, notes
// and questions. What the line can do, such as hasRs485, has to be set before the open.
class PortOptionsTest : public Form1Test {
 protected:
  // Triggering the action returns with the dialog still up, so the test can work its widgets. The
  // checks are EXPECTs because ASSERT cannot be used in a function that returns a value; callers
  // must therefore ASSERT the pointer themselves before using it. The dialog is a child of the
  // form, which owns it.
  window::PortOptionsDialog* OpenDialog() {
    form->portOptionsAction->trigger();
    auto* dialog = form->findChild<window::PortOptionsDialog*>();
    EXPECT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog && dialog->isVisible());
    return dialog;
  }
};

TEST_F(PortOptionsTest, TheMenuEntryOpensTheDialogAndItsOptionsApplyAtOpenCom) {
  EXPECT_TRUE(form->actions().contains(form->portOptionsAction));
  EXPECT_EQ(form->contextMenuPolicy(), Qt::ActionsContextMenu);
  window::PortOptionsDialog* dialog = OpenDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->whenNote->text(), "These apply at the next OPEN COM.");
  EXPECT_FALSE(dialog->delayBeforeBox->isEnabled()) << "an RS-485 setting without RS-485";
  dialog->rs485Box->setChecked(true);
  dialog->rtsAfterSendButton->setChecked(true);
  dialog->delayBeforeBox->setValue(2);
  dialog->echoBox->setChecked(true);
  EXPECT_TRUE(dialog->delayBeforeBox->isEnabled());
  // The text names only what was changed: delay-before=2 is there, while the delay after sending,
  // left at 0, is not.
  EXPECT_EQ(dialog->asText->text(),
            "Typed after a port: ?rs485&rts-after-send&delay-before=2&echo");
  dialog->accept();
  EXPECT_TRUE(form->LineOptions().rs485.enabled);
  EXPECT_TRUE(form->LineOptions().echo);

  line->hasRs485 = true;
  Open();
  ASSERT_TRUE(form->PortOpen()) << (reports.empty() ? "" : reports.back().text.toStdString());
  ASSERT_EQ(line->rs485.size(), 1u);
  EXPECT_EQ(line->rs485[0], (serial::Rs485Settings{true, false, true, 2, 0, false}));
  EXPECT_EQ(std::count(line->events.begin(), line->events.end(), "rts 1"), 0)
      << "RTS is the driver's in RS-485 mode";
  EXPECT_EQ(line->configured.back().baud, 19200u) << "the rate is the baud list's";
  // The echo option drops the bytes sent before the reply.
  line->peer = [](std::span<const uint8_t> frame, serial::FakeLine& l) {
    // Plays an adapter with local echo: the request comes back first, then the answer with 10 data
    // bytes, five registers from 11 to 55.
    l.Inject(frame);
    l.Inject(modbus::ClosedFrame({0x01, 0x03, 0x0A, 0, 11, 0, 22, 0, 33, 0, 44, 0, 55}));
  };
  Tick();
  EXPECT_EQ(form->ADC[4]->text(), "11");
}

TEST_F(PortOptionsTest, WhileOpenTheDialogSaysWhenTheyApplyAndWhatRunsNow) {
  line->hasRs485 = true;
  serial::PortOptions o;
  o.rs485.enabled = true;
  o.echo = true;
  form->SetLineOptions(o);
  Open();
  ASSERT_TRUE(form->PortOpen());
  window::PortOptionsDialog* dialog = OpenDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->whenNote->text().contains("is open: these apply at the next OPEN COM"))
      << dialog->whenNote->text().toStdString();
  EXPECT_EQ(dialog->runningNote->text(),
            "Running now: RS-485 (RTS high while sending, 0 ms before, 0 ms after, receiver off "
            "while sending); local echo on.");
  dialog->lowLatencyBox->setChecked(true);
  dialog->accept();
  // The one entry is from Open() above; accepting the dialog changes only the options the form
  // keeps.
  EXPECT_EQ(line->rs485.size(), 1u) << "nothing changes on the open port";
  EXPECT_EQ(std::count(line->events.begin(), line->events.end(), "low latency 1"), 0);
  EXPECT_TRUE(form->LineOptions().lowLatency);
}

TEST_F(PortOptionsTest, Rs485ThePortCannotRunIsRefusedAtOpenComWithNothingSent) {
  serial::PortOptions o;
  o.rs485.enabled = true;
  form->SetLineOptions(o);
  // hasRs485 is not set here, unlike in the tests that run RS-485, so the open itself has to fail.
  form->Command1->click();
  EXPECT_FALSE(form->PortOpen());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].title, "OPEN COM");
  EXPECT_TRUE(reports[0].text.contains("no kernel RS-485 mode")) << reports[0].text.toStdString();
  EXPECT_TRUE(line->writes.empty());
  EXPECT_EQ(form->Command1->text(), "OPEN COM");
}

TEST_F(PortOptionsTest, TheSystemConsoleOpensOnlyWhenTheOperatorSaysSo) {
  // comPorts counts from 0 like the list, so entry 1 is COM2 and matches index 1 of Combo1 below.
  comPorts[1].console = true;  // TOLVANE_COM2 names the console
  form->Combo1->setCurrentIndex(1);
  answer = false;
  form->Command1->click();
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].title, "OPEN COM");
  EXPECT_TRUE(questions[0].text.startsWith("/dev/ttyS0 is the system console"))
      << questions[0].text.toStdString();
  EXPECT_FALSE(form->PortOpen());
  EXPECT_TRUE(line->events.empty()) << "not even opened";
  answer = true;
  // The earlier refusal is not remembered: the second click asks again, which makes two questions.
  form->Command1->click();
  EXPECT_EQ(questions.size(), 2u);
  EXPECT_TRUE(form->PortOpen());
}

TEST_F(PortOptionsTest, OpenComTellsOfASlowAdapterAndOfWhatTheDriverRuns) {
  line->hasRs485 = true;
  // COM1 is /dev/fake-com1 here; discovery finds it as the FTDI adapter.
  foundPorts.back().device = FakeDevice(1);
  serial::PortOptions o;
  o.rs485.enabled = true;
  form->SetLineOptions(o);
  Open();
  const QString tip = form->Shape1->toolTip();
  EXPECT_TRUE(tip.contains("RS-485 (RTS high while sending")) << tip.toStdString();
  EXPECT_TRUE(
      tip.contains("latency timer 16 ms: each reply waits up to 16 ms in the adapter; "
                   "Port options… › low latency sets 1 ms"))
      << tip.toStdString();
}

TEST_F(PortOptionsTest, LowLatencyRefusedIsSaidWithoutABoxThatWaits) {
  serial::PortOptions o;
  o.lowLatency = true;
  form->SetLineOptions(o);
  Open();
  // Unlike RS-485, low latency is not a condition for opening: the port opens without it, and the
  // refusal goes to notes instead of reports.
  EXPECT_TRUE(form->PortOpen());
  EXPECT_TRUE(reports.empty());
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_TRUE(notes[0].text.contains("only root may (fake)")) << notes[0].text.toStdString();
}

}  // namespace
}  // namespace window_test
